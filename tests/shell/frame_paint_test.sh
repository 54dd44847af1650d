#!/usr/bin/env bash
# KajuUnin as a user drives it, looked at through screenshots: Uninstall on
# the programs view reaches the wizard's first page; after the uninstall and
# the list's reload the toolbar shows what it showed before (nothing of the
# list painted over it); after hunter mode the frame comes back drawn as it
# was, not as a black or blank frame.
#   frame_paint_test.sh KajuUnin.exe shots-folder
set -uo pipefail
exe=$1 shots=$2
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env frame_paint || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
title="Kaju Uninstaller 2.5.0"
wizard="Uninstalling Kaju Paint 1"
grid=5028 toolbar=59392 childView=59648 uninstallCommand=5033 hunterCommand=11037 hunterOpenMain=7808
mkdir -p "$shots" "$folder/lang"
cp "$exe" "$folder/"
passed=0 failed=0
check() {   # description, then a command that must succeed
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}

# Three programs with icons; the first one's uninstaller removes its own key.
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
for i in 1 2 3; do
    kaju_wine_set_reg "$uninstall\\Kaju Paint $i" DisplayName REG_SZ "Kaju Paint $i"
    kaju_wine_set_reg "$uninstall\\Kaju Paint $i" UninstallString REG_SZ 'C:\windows\system32\cmd.exe /c exit'
    kaju_wine_set_reg "$uninstall\\Kaju Paint $i" DisplayIcon REG_SZ 'C:\windows\system32\winecfg.exe'
done
kaju_wine_set_reg "$uninstall\\Kaju Paint 1" UninstallString REG_SZ \
    "C:\\windows\\system32\\cmd.exe /c reg delete \"$uninstall\\Kaju Paint 1\" /f"
# No confirmation box: the wizard follows Uninstall at once.
kaju_wine_set_reg 'HKCU\Software\ZN Kaju Group\Kaju Uninstaller\General' 'Skip Warn' REG_DWORD 1

wait_rows() {   # count seconds
    local end=$((SECONDS + $2))
    while [ "$SECONDS" -lt "$end" ]; do
        [ "$(kaju_wintool list "$title" "$grid" 2>/dev/null | awk '{print $2}')" = "$1" ] && return 0
        sleep 0.5
    done
    echo "  the list shows: $(kaju_wintool list "$title" "$grid")" >&2
    return 1
}
wait_state() {  # window id word seconds
    local end=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$end" ]; do
        kaju_wintool state "$1" "$2" 2>/dev/null | grep -qw "$3" && return 0
        sleep 0.5
    done
    return 1
}
wait_gone() {   # window-title seconds
    local end=$((SECONDS + $2))
    while [ "$SECONDS" -lt "$end" ]; do
        kaju_wintool wait "$1" 0 >/dev/null 2>&1 || return 0
        sleep 0.5
    done
    return 1
}
shot() {        # name -> the screenshot's path on stdout
    local path="$shots/KajuUnin-paint-$1.png"
    kaju_wine_screenshot "$path" || { echo "FAIL: no screenshot $1" >&2; return 1; }
    echo "screenshot: $path" >&2
    echo "$path"
}
# The area of a screenshot, with an inner area (screen coordinates) blanked.
crop() {        # shot.png "left top right bottom" out.png ["left top right bottom"]
    local l t r b ml mt mr mb mask=()
    read -r l t r b <<<"$2"
    if [ -n "${4:-}" ]; then
        read -r ml mt mr mb <<<"$4"
        mask=(-fill black -draw "rectangle $((ml - l)),$((mt - t)) $((mr - l - 1)),$((mb - t - 1))")
    fi
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage "${mask[@]}" "$3"
}
# Pixels that differ between the same area of two screenshots.
changed_pixels() { # before.png after.png "rect" ["masked rect"]
    crop "$1" "$3" "$KAJU_TEST_AREA/a.png" "${4:-}" && crop "$2" "$3" "$KAJU_TEST_AREA/b.png" "${4:-}" ||
        { echo 999999; return; }
    compare -metric AE "$KAJU_TEST_AREA/a.png" "$KAJU_TEST_AREA/b.png" null: 2>&1 | awk '{print int($1)}'
}
same_area() {   # what before.png after.png "rect" ["masked rect"]
    local n
    n=$(changed_pixels "$2" "$3" "$4" "${5:-}")
    [ "$n" = 0 ] || { echo "  $1: $n pixels changed in $4" >&2; return 1; }
}

kaju_wine_use_desktop
kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
kaju_wintool wait "$title" 60 >/dev/null || { echo "FAIL: no main window" >&2; exit 1; }
check "the list shows the three programs" wait_rows 3 90
bar=$(kaju_wintool rect "$title" "$toolbar")
before=$(shot before-uninstall)

# Uninstall on the view: the first row (sorted by name) is Kaju Paint 1.
kaju_wintool sendto "$title" "$grid" 256 36 >/dev/null   # WM_KEYDOWN, VK_HOME
kaju_wintool command "$title" "$uninstallCommand" >/dev/null
if kaju_wintool wait "$wizard" 60 >/dev/null; then
    passed=$((passed + 1))
    check "the wizard opens on its first page" \
        [ "$(kaju_wintool text "$wizard" 5205)" = "Performing the initial analysis and uninstall. " ]
    check "the wizard's button offers the scan" [ "$(kaju_wintool text "$wizard" 5245)" = "Scan" ]
    check "the program's uninstaller ran (the Scan button is enabled)" wait_state "$wizard" 5245 enabled 60
    shot wizard-first-page >/dev/null
    kaju_wintool click "$wizard" Cancel >/dev/null
    check "Cancel closes the wizard" wait_gone "$wizard" 60
else
    echo "FAIL: Uninstall did not open the wizard" >&2
    failed=$((failed + 1))
fi
check "the list reloads without the uninstalled program" wait_rows 2 90
after=$(shot after-uninstall)
check "the toolbar after the uninstall is drawn as before it" same_area toolbar "$before" "$after" "$bar"

# Hunter mode and back through the hunter window's "open the main window".
# The frame, its caption, borders and bars; the tab's own contents may differ.
frame=$(kaju_wintool rect "$title" 0)
view=$(kaju_wintool rect "$title" "$childView")
kaju_wintool command "$title" "$hunterCommand" >/dev/null
check "hunter mode hides the frame" wait_gone "$title" 30
if kaju_wintool wait "Kaju Uninstaller" 30 >/dev/null; then
    kaju_wintool command "Kaju Uninstaller" "$hunterOpenMain" >/dev/null
    check "the hunter window brings the frame back" kaju_wintool wait "$title" 30 >/dev/null
    back=$(shot after-hunter)
    check "the frame after hunter mode is drawn as before it" same_area frame "$after" "$back" "$frame" "$view"
else
    echo "FAIL: no hunter window" >&2
    failed=$((failed + 1))
fi

kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null

# Started in hunter mode, the frame is shown for the first time from the
# hunter window: drawn as the frame of a normal start.
kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUnin.exe' /hunter
if kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null; then
    kaju_wintool command "Kaju Uninstaller" "$hunterOpenMain" >/dev/null
    check "the hunter start's window opens the frame" kaju_wintool wait "$title" 30 >/dev/null
    check "the hunter start's frame lists the programs" wait_rows 2 90
    # Maximised as stored; its height follows the work area, which the
    # hunter's tray icon may have changed.
    read -r l t r _ <<<"$frame"
    read -r l2 t2 r2 _ <<<"$(kaju_wintool rect "$title" 0)"
    check "the hunter start's frame takes its stored place" [ "$l2 $t2 $r2" = "$l $t $r" ]
    first=$(shot hunter-start)
    read -r _ _ _ barBottom <<<"$bar"
    check "the frame first shown from hunter mode has a normal start's caption and toolbar" \
        same_area "caption and toolbar" "$after" "$first" "$l $t $r $barBottom"
    kaju_wintool close "$title" >/dev/null
else
    echo "FAIL: no hunter window after a /hunter start" >&2
    failed=$((failed + 1))
fi
wait "$KAJU_GUI_PID" 2>/dev/null
echo "passed $passed, failed $failed"
[ "$failed" -eq 0 ]
