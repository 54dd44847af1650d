#!/usr/bin/env bash
# The set-up's decisions, checked on this machine's real package archive:
# which source revision a pin resolves to, and the refusal message of a
# machine that cannot run 32-bit programs.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
passed=0 failed=0
check() { # description command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

resolve() { # versions-file-content -> stdout in $work/out, stderr in $work/err, rc
    printf '%s\n' "$1" >"$work/versions.txt"
    KAJU_VERSIONS_FILE=$work/versions.txt KAJU_CACHE=$work/cache \
        bash "$top/deps/build-deps.sh" --resolve >"$work/out" 2>"$work/err"
}

# The archive's revisions of zlib, as the resolver sees them.
mapfile -t served < <(apt-cache showsrc zlib | awk '/^Package:/ { p = $2 } /^Version:/ && p == "zlib" { print $2 }' | sort -u)
if [ "${#served[@]}" -eq 0 ]; then
    echo "FAIL: no zlib source in the archive lists (apt-get update with deb-src entries?)" >&2; exit 1
fi
newest=${served[0]}
for v in "${served[@]}"; do dpkg --compare-versions "$v" gt "$newest" && newest=$v; done
upstream=${newest#*:}; upstream=${upstream%-*}
epoch=; [[ $newest == *:* ]] && epoch=${newest%%:*}:

# A pin the archive serves is taken as it is, without a note.
resolve "zlib ${served[0]}"
check "a served pin resolves to itself" test "$(cat "$work/out")" = "zlib ${served[0]}"
check "a served pin gives no note" test ! -s "$work/err"

# A revision that has left the archive: the newest of the same upstream release.
missing="${epoch}${upstream}-0kajugone1"
resolve "zlib $missing"
check "a missing revision resolves to the newest of its upstream release" \
    test "$(cat "$work/out")" = "zlib $newest"
check "the fallback is noted" grep -q "zlib $missing is no longer in the archive; building $newest" "$work/err"

# An upstream release that is gone altogether fails, naming what is served.
rc=0; resolve "zlib ${epoch}999.0-1" || rc=$?
check "a missing upstream release fails" test "$rc" -ne 0
check "the failure says what the archive serves" grep -q "neither the pinned ${epoch}999.0-1 nor any revision" "$work/err"

# The package lists are refreshed before resolving when they lack a pin (they
# may be older than the archive), and only then.
refresh() { # versions-file-content -> rc; $work/refreshed exists when it refreshed
    printf '%s\n' "$1" >"$work/versions.txt"
    rm -f "$work/refreshed"
    KAJU_VERSIONS_FILE=$work/versions.txt KAJU_REFRESH_LISTS="touch $work/refreshed" \
        bash "$top/deps/refresh-lists.sh" 2>"$work/err"
}
refresh "zlib ${served[0]}"
check "lists that serve every pin are not refreshed" test ! -e "$work/refreshed"
refresh "zlib ${served[0]}
zlib $missing"
check "lists that lack a pin are refreshed first" test -e "$work/refreshed"
check "the refresh names the pin it lacks" grep -q "zlib $missing is not in the package lists" "$work/err"

# A machine that runs 32-bit programs neither way: exit 3 and the paragraph.
rc=0; KAJU_CACHE=$work/cache KAJU_SIMULATE_NO_I386=1 bash "$top/tools/i386-exec.sh" --check \
    >"$work/out" 2>"$work/err" || rc=$?
check "no 32-bit programs: exit code 3" test "$rc" -eq 3
check "no 32-bit programs: the reason is given" grep -q "^32-bit programs: cannot run on this machine" "$work/err"
check "no 32-bit programs: the build is said to work" grep -q "The build itself still works" "$work/err"
check "no 32-bit programs: recorded for the test summary" test "$(cat "$work/cache/i386-mode")" = none

# This machine: the check answers one of the two working ways.
rc=0; KAJU_CACHE=$work/cache bash "$top/tools/i386-exec.sh" --check >"$work/out" 2>&1 || rc=$?
check "this machine runs 32-bit programs one way or the other" \
    grep -Eq "^32-bit programs: (native|emulated)" "$work/out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
