#!/usr/bin/env bash
# Hunter mode as a user drives it: KajuUnin started with "/hunter" shows the
# target picture; the crosshair is dragged with the real mouse (xdotool) onto
# a running program's window, onto its notification icon and onto a desktop
# icon in the fake shell; the action menu, "Stop Auto Starting" with its Run value moved into
# the autostart manager's store, the uninstall dialog, the settings menu, and
# an installed program found for the target: "Next" runs its uninstaller on
# the forced wizard's first page. The picture is out of sight while the
# crosshair hunts, and WM_CLOSE leaves hunter mode as it is.
# Screenshots of each step.
#   hunter_window_test.sh KajuUnin.exe fakeshell.exe hunter_target.exe shots-folder
set -uo pipefail
kajuunin=$1 fakeshell=$2 target=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "SKIP: hunter drag (xdotool is not installed)"; exit 0; }
kaju_wine_env hunter_window || exit 1
mkdir -p "$shots"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
general='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\General'
run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
mirror='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\Autoruns\HKCU\Run'

bin="$WINEPREFIX/drive_c/kajutest"
mkdir -p "$bin"
cp "$kajuunin" "$fakeshell" "$target" "$bin/"
kaju_wine_use_desktop
# The picture at a known place, without transparency to see it plainly.
for v in "Hunter Window Size:1" "Hunter Left:700" "Hunter Right:750" "Hunter Top:400" "Hunter Bottom:450" \
         "Hunter Transparency:100" "Start Hunter:0"; do
    kaju_wine_set_reg "$general" "${v%%:*}" REG_DWORD "${v#*:}"
done
kaju_wine_set_reg "$run" "Hunted A Target" REG_EXPAND_SZ '%SystemDrive%\kajutest\hunter_target.exe /tray'
kaju_wine_set_reg "$run" "Hunted B Tray" REG_SZ 'C:\kajutest\hunter_target.exe'
kaju_wine_set_reg "$run" "Hunted C Desktop" REG_EXPAND_SZ '%SystemDrive%\KajuDesktop\Hunted.exe'
# (Values are searched in the key's order: by name under Wine.)
# A program file on the desktop, shown by the fake shell as the icon "Hunted".
# The prefix's own Desktop links outside the test area: the desktop here is a
# folder of the prefix.
desktop="$WINEPREFIX/drive_c/KajuDesktop"
mkdir -p "$desktop"
for key in 'User Shell Folders' 'Shell Folders'; do
    kaju_wine_set_reg "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\$key" Desktop REG_EXPAND_SZ 'C:\KajuDesktop'
done
cp "$target" "$desktop/Hunted.exe" || fail "no program file on the desktop"

reg_has() { wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | grep -q "$2"; }
shot() { kaju_wine_screenshot "$shots/hunter-$1.png" && echo "screenshot: $shots/hunter-$1.png" || fail "no screenshot $1"; }
wait_for() { # seconds command...
    local end=$((SECONDS + $1)); shift
    while [ "$SECONDS" -lt "$end" ]; do "$@" && return 0; sleep 0.5; done
    return 1
}

kaju_wine_start_gui 'C:\kajutest\fakeshell.exe'
kaju_wine_start_gui 'C:\kajutest\hunter_target.exe' 600 120 280 180
kaju_wintool wait "Hunter Target" 180 >"$KAJU_TEST_AREA/wait.txt" ||
    fail "the target program shows no window: $(cat "$KAJU_TEST_AREA/wait.txt")"
# The screen where the picture will be, before it comes.
kaju_wine_screenshot "$KAJU_TEST_AREA/before.png" || fail "no screenshot before hunter mode"
kaju_wine_start_gui 'C:\kajutest\KajuUnin.exe' /hunter
wait_for 180 reg_has "$general" "Hunter Mode" || fail "hunter mode did not start"
desk=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" | head -n 1)
[ -n "$desk" ] || { fail "no desktop window"; exit 1; }
shot start

menu_shown() { kaju_wintool menu 60 >/dev/null || fail "no menu shown"; }

# Chooses a menu item: the pointer rests on it before the click.
choose() { # x y
    xdotool mousemove --window "$desk" "$1" "$2" sleep 1 click 1
}

# Drag from the picture (700,400) to a point, then release.
drag_to() { # x y shot-name-while-hunting
    xdotool mousemove --window "$desk" 725 425 sleep 0.5 mousedown 1
    local step
    for step in 1 2 3 4 5; do
        xdotool mousemove --window "$desk" $((725 + ($1 - 725) * step / 5)) $((425 + ($2 - 425) * step / 5)) sleep 0.3
    done
    [ -n "${3:-}" ] && shot "$3"
    xdotool mouseup 1
}

# The picture's square (700,400 to 750,450) in a screenshot, as a file.
picture_area() { # shot.png out.png
    convert "$1" -crop 50x50+700+400 +repage "$2"
}

# 1. The target's window: the action menu; "Stop Auto Starting" moves its Run value.
drag_to 680 250 hunting-window
# While the crosshair hunts, the picture is out of sight: its square shows
# what was there before hunter mode.
picture_area "$KAJU_TEST_AREA/before.png" "$KAJU_TEST_AREA/before-area.png"
picture_area "$shots/hunter-hunting-window.png" "$KAJU_TEST_AREA/hunting-area.png"
picture_area "$shots/hunter-start.png" "$KAJU_TEST_AREA/start-area.png"
differing=$(compare -metric AE -fuzz 5% "$KAJU_TEST_AREA/before-area.png" "$KAJU_TEST_AREA/hunting-area.png" null: 2>&1)
[ "${differing%% *}" = 0 ] || fail "the picture is in sight while hunting ($differing pixels differ)"
differing=$(compare -metric AE -fuzz 5% "$KAJU_TEST_AREA/before-area.png" "$KAJU_TEST_AREA/start-area.png" null: 2>&1)
[ "${differing%% *}" != 0 ] || fail "the picture was never in sight at its place (the check above means nothing)"
menu_shown
shot menu-window
choose 730 277   # "Stop Auto Starting" of the menu at the drop point
wait_for 60 reg_has "$mirror" "Hunted A Target" || fail "the Run value did not reach the autostart store"
reg_has "$run" "Hunted A Target" && fail "the Run value is still in the Run key"
wine reg query "$mirror" /v "Hunted A Target" </dev/null 2>/dev/null | grep -q REG_EXPAND_SZ ||
    fail "the moved value lost its type"
kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null || fail "no message after the move"
shot stopped
kaju_wintool click "Kaju Uninstaller" OK >/dev/null || xdotool key Return

# 2. The target's notification icon in the fake shell's taskbar (right half):
#    the same program, so its next Run value goes.
drag_to 560 748 hunting-tray
menu_shown
shot menu-tray
choose 610 586   # the menu opens above the taskbar
wait_for 60 reg_has "$mirror" "Hunted B Tray" || fail "the tray icon did not resolve to the target program"
kaju_wintool click "Kaju Uninstaller" OK >/dev/null || xdotool key Return

# 3. The desktop icon "Hunted": the program file on the desktop.
drag_to 38 24 hunting-desktop
menu_shown
shot menu-desktop
choose 88 51
wait_for 60 reg_has "$mirror" "Hunted C Desktop" || fail "the desktop icon did not resolve to its program file"
kaju_wintool click "Kaju Uninstaller" OK >/dev/null || xdotool key Return

# 4. Uninstall: the dialog finds no installed program for the target.
drag_to 680 250
menu_shown
choose 730 260   # "Uninstall"
kaju_wintool wait "Hunter Mode" 120 >/dev/null || fail "no uninstall dialog"
shot uninstall-dialog
kaju_wintool click "Hunter Mode" Cancel >/dev/null

# 5. The settings menu on a right click.
xdotool mousemove --window "$desk" 725 425 sleep 0.5 click 3
menu_shown
shot settings-menu
xdotool key Escape

# 5b. Closing the picture window (Alt+F4, a task list's Close) neither ends
#     hunter mode nor hides the picture: the settings menu's EXIT does that.
kaju_wintool send "Kaju Uninstaller" 16 >/dev/null || fail "no picture window to close"  # WM_CLOSE
kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null || fail "WM_CLOSE took the picture away"

# 6. An installed program in the target's folder: the found programs' tab
#    lists it with "Run the selected built-in uninstaller" checked, and
#    "Next" (Moderate) starts the forced wizard with its uninstaller: the
#    first page runs the steps and has no scan-mode choice of its own.
fixture='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\HuntedTargetFixture'
kaju_wine_set_reg "$fixture" DisplayName REG_SZ 'Hunted Target Fixture'
kaju_wine_set_reg "$fixture" InstallLocation REG_SZ 'C:\kajutest\'
kaju_wine_set_reg "$fixture" UninstallString REG_SZ 'C:\windows\system32\hostname.exe'
drag_to 680 250
menu_shown
choose 730 260   # "Uninstall"
if kaju_wintool wait "Hunter Mode" 120 >/dev/null; then
    # The tab fills its grid once the program list has loaded.
    builtin_offered() { [ "$(kaju_wintool state "Hunter Mode" 5162)" = "enabled visible checked" ]; }
    wait_for 60 builtin_offered ||
        fail "the found program's built-in uninstaller is not offered: $(kaju_wintool state "Hunter Mode" 5162)"
    shot uninstall-found
    [ "$(kaju_wintool state "Hunter Mode" 5153)" = "enabled visible checked" ] ||
        fail "Moderate is not the chosen mode: $(kaju_wintool state "Hunter Mode" 5153)"
    kaju_wintool command "Hunter Mode" 5163 >/dev/null
    wizard='Uninstalling Hunted Target Fixture'
    if kaju_wintool wait "$wizard" 180 >/dev/null; then
        step3_shown() { kaju_wintool state "$wizard" 5179 | grep -q ' visible '; }
        wait_for 180 step3_shown || fail "the forced wizard's steps did not reach the uninstaller"
        kaju_wintool state "$wizard" 5176 >/dev/null && fail "the wizard's first page is the normal uninstall page"
        shot forced-wizard
    else
        fail "no forced wizard for the found program"
    fi
else
    fail "no uninstall dialog for the installed program"
fi

wine taskkill /f /im KajuUnin.exe </dev/null >/dev/null 2>&1
[ "$failed" -eq 0 ] && echo "hunter window: passed"
exit "$failed"
