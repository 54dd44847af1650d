#!/usr/bin/env bash
# Test areas are isolated from one another and leave nothing behind:
# - what a program saves in the user's folders (the desktop) stays in its area;
# - two areas open at once get X servers of their own, so their windows never
#   overlap one another's screenshots;
# - an area whose script ends normally is removed with its processes;
# - an area whose script is killed with its whole process tree, as ctest does
#   on a timeout, still has its Wine server, Wine programs, X server and files
#   ended by the reaper.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Child A keeps a Wine program running until it is killed; child B saves a
# file on the Windows desktop, says where it lives and where the file went,
# and ends.
cat >"$scratch/area.sh" <<'CHILD'
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env "isolation_$1" || exit 1
desktop=-
if [ "$1" = b ]; then
    wine cmd /c 'echo probe>%USERPROFILE%\Desktop\probe.txt' </dev/null >/dev/null 2>&1
    probe=$(find "$WINEPREFIX/drive_c/users" -name probe.txt -print -quit)
    desktop=${probe:-nowhere-in-the-prefix}
fi
echo "$KAJU_TEST_AREA $DISPLAY $KAJU_XVFB_PID $desktop" >"$2.tmp" && mv "$2.tmp" "$2"
[ "$1" = a ] || exit 0
wine notepad </dev/null >/dev/null 2>&1 &
wait
CHILD
bash "$scratch/area.sh" a "$scratch/a" &
childA=$!
bash "$scratch/area.sh" b "$scratch/b"

wait_until() {   # seconds condition...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}
notepad_runs() { kaju_area_pids "$areaA" | xargs -r -I{} cat /proc/{}/cmdline 2>/dev/null | tr '\0' ' ' | grep -qi notepad; }
area_is_gone() {   # area xvfb-pid
    [ ! -e "$1" ] && [ -z "$(kaju_area_pids "$1")" ] && ! kill -0 "$2" 2>/dev/null
}
tree_of() {   # pid -> the pid and all its descendants
    local child
    echo "$1"
    for child in $(ps -o pid= --ppid "$1"); do tree_of "$child"; done
}

wait_until 120 test -s "$scratch/a" || { fail "area a never started"; exit 1; }
read -r areaA displayA xvfbA _ <"$scratch/a"
read -r areaB displayB xvfbB desktopB <"$scratch/b"
echo "area a: $areaA on $displayA; area b: $areaB on $displayB; tests' display: $DISPLAY"
[ "$displayA" != "$displayB" ] || fail "both areas draw on $displayA"
[ "$displayA" != "$DISPLAY" ] && [ "$displayB" != "$DISPLAY" ] || fail "an area draws on the shared display"

# Wine links the user folders of a prefix to its maker's home; in a test area
# they are the area's own.
[ "$desktopB" = "$areaB/prefix/drive_c/users/$(id -un)/Desktop/probe.txt" ] ||
    fail "a file saved on the desktop of area b went to $desktopB"
wait_until 60 area_is_gone "$areaB" "$xvfbB" || fail "area b outlived its script: $(kaju_area_pids "$areaB" | tr '\n' ' ')"

wait_until 180 notepad_runs || fail "notepad never ran in area a"
wineProcesses=$(kaju_area_pids "$areaA" | wc -l)
kill -KILL $(tree_of "$childA") 2>/dev/null
wait "$childA" 2>/dev/null
echo "area a: script killed with $wineProcesses processes of its area running"
wait_until 120 area_is_gone "$areaA" "$xvfbA" ||
    fail "area a outlived its killed script: $(kaju_area_pids "$areaA" | xargs -r ps -o pid=,args= -p)"

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
