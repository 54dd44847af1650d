#!/usr/bin/env bash
# Refreshes the machine's package lists when they lack a source revision
# pinned in deps/versions.txt. The lists may be older than the archive (a
# machine set up weeks ago), so a pin they lack may well be served; without
# the refresh build-deps.sh would fall back to an older revision, or fail.
# Run by tools/build.sh before deps/build-deps.sh resolves the pins.
#   KAJU_VERSIONS_FILE  the pins (default: deps/versions.txt)
#   KAJU_REFRESH_LISTS  the refresh command (default: apt-get update; tests)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
VERSIONS_FILE=${KAJU_VERSIONS_FILE:-$here/versions.txt}

served_versions() { # name -> the source revisions the lists know, one a line
    apt-cache showsrc "$1" 2>/dev/null \
        | awk -v n="$1" '/^Package:/ { p = $2 } /^Version:/ && p == n { print $2 }' | sort -u
}

first_unlisted_pin() { # -> "name version" of the first pin the lists lack
    local name pinned
    while read -r name pinned _; do
        case $name in ''|'#'*) continue;; esac
        grep -qxF -- "$pinned" <<<"$(served_versions "$name")" || { echo "$name $pinned"; return 0; }
    done <"$VERSIONS_FILE"
}

missing=$(first_unlisted_pin)
[ -n "$missing" ] || exit 0
echo "[deps $(date +%H:%M:%S)] $missing is not in the package lists; refreshing them" >&2
if [ -n "${KAJU_REFRESH_LISTS:-}" ]; then
    $KAJU_REFRESH_LISTS
elif [ "$(id -u)" -eq 0 ]; then
    apt-get update -q >/dev/null
else
    sudo apt-get update -q >/dev/null
fi || echo "[deps] the package lists could not be refreshed; the pins are resolved from the old ones" >&2
