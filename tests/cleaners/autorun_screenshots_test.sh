#!/usr/bin/env bash
# KajuUnin with seeded autostart sources (Run values in both hives, a
# disabled mirror value, a Startup shortcut, a service): the autostart
# manager's tab opened by its frame command shows them grouped, with a
# screenshot that is looked at (every column caption, group caption and name
# whole, the Run, Kill and Remove buttons each with a picture of its own,
# each entry with the icon of the program it starts, the system's picture of
# a program for one without an icon or a missing one, each check box in the
# middle of its row), and its print preview opens in a window of its own.
#   autorun_screenshots_test.sh KajuUnin.exe autorun_target.exe shots-folder
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 target=$2 shots=$3
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env autorun_window || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
winexe='C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
title="Kaju Uninstaller 2.5.0"
mkdir -p "$shots" "$folder/lang" "$WINEPREFIX/drive_c/Tools"
cp "$exe" "$folder/"
cp "$target" "$WINEPREFIX/drive_c/Tools/tray_helper.exe"
# A program without an icon of its own.
cp "$KAJU_WINTOOL" "$WINEPREFIX/drive_c/Tools/plain_tool.exe"
run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
kaju_wine_set_reg "$run" "Tray Helper" REG_SZ 'C:\Tools\tray_helper.exe /minimized'
kaju_wine_set_reg "$run" "Old Updater" REG_SZ 'C:\Missing\updater.exe'
kaju_wine_set_reg "$run" "Plain Tool" REG_SZ 'C:\Tools\plain_tool.exe'
kaju_wine_set_reg 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' "Machine Agent" REG_EXPAND_SZ '%SystemDrive%\Tools\tray_helper.exe'
kaju_wine_set_reg 'HKCU\Software\ZN Kaju Group\Kaju Uninstaller\Autoruns\HKCU\Run' "Parked Tool" REG_SZ 'C:\Tools\tray_helper.exe'
wine sc.exe create KajuShotSvc binPath= 'C:\Tools\tray_helper.exe' start= auto DisplayName= "Tray Helper Service" </dev/null >/dev/null 2>&1
# An Internet shortcut in the user's Startup folder.
for profile in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming; do
    [ "${profile#*/users/Public}" = "$profile" ] || continue
    programs="$profile/Microsoft/Windows/Start Menu/Programs"
    startup=$(find "$programs" -maxdepth 1 -iname startup 2>/dev/null | head -n 1)
    [ -n "$startup" ] || { startup="$programs/StartUp"; mkdir -p "$startup"; }
    printf '[InternetShortcut]\r\nURL=https://www.example.com/\r\n' >"$startup/Example Page.url"
done

kaju_wine_use_desktop
kaju_wine_start_gui "$winexe"
failed=0
if ! kaju_wintool wait "$title" 60 >/dev/null; then
    echo "FAIL: no main window" >&2
    exit 1
fi
kaju_wintool command "$title" 11069 >/dev/null || { echo "FAIL: autostart command not sent" >&2; failed=1; }
# The shot must show the list with the six seeded entries at least.
seeded() {
    local rows
    kaju_wintool state "$title" 5401 | grep -q ' visible ' || return 1
    rows=$(kaju_wintool list "$title" 5401 | awk '{ print $2 }')
    [ "${rows:-0}" -ge 7 ]
}
deadline=$((SECONDS + 120))
until seeded; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "FAIL: the autostart list does not show the seeded entries ($(kaju_wintool list "$title" 5401))" >&2
        failed=1
        break
    fi
    sleep 0.5
done
echo "autostart list: $(kaju_wintool list "$title" 5401)"
if kaju_wine_screenshot "$shots/KajuUnin-AutoRunManager.png"; then
    echo "screenshot: $shots/KajuUnin-AutoRunManager.png"
else
    echo "FAIL: no screenshot" >&2
    failed=1
fi
shot=$shots/KajuUnin-AutoRunManager.png
kaju_columns_fit "$title" 5401 || { echo "FAIL: a column caption of the autostart grid is cut" >&2; failed=1; }
kaju_labels_fit "$title" 5401 || { echo "FAIL: a group caption or an entry's name is cut" >&2; failed=1; }
kaju_toolbar_pictures "$title" "$shot" 5402 5403 5404 ||
    { echo "FAIL: Run, Kill and Remove do not each show a picture of their own" >&2; failed=1; }
# Each entry's picture: its program's icon; for a program without one, or
# one that is missing, the system's picture of a program (shell32's
# application picture), not a blank document.
row_of() {       # entry name -> its row
    kaju_wintool items "$title" 5401 | awk -v n="$1" 'index($0, "\t" n "\t") || index($0, " " n "\t") { print NR - 1; exit }'
}
kaju_prefix_icon_picture "$KAJU_TEST_AREA/program.png" 'C:\Tools\tray_helper.exe' 0 &&
    kaju_prefix_icon_picture "$KAJU_TEST_AREA/application.png" 'C:\windows\system32\shell32.dll' -3 ||
    { echo "FAIL: no pictures to compare with" >&2; failed=1; }
for entry in "Tray Helper:program" "Machine Agent:program" "Tray Helper Service:program" \
    "Plain Tool:application" "Old Updater:application"; do
    name=${entry%%:*} picture=${entry#*:}
    row=$(row_of "$name")
    [ -n "$row" ] || { echo "FAIL: no row for $name" >&2; failed=1; continue; }
    kaju_shot_shows_picture "$name" "$shot" "$(kaju_wintool itemrect "$title" 5401 "$row" icon)" \
        "$KAJU_TEST_AREA/$picture.png" || { echo "FAIL: $name does not show its program's picture" >&2; failed=1; }
done
# Every entry's check box in the middle of its row (group rows have none).
for name in "Example Page.url" "Old Updater" "Tray Helper" "Parked Tool" "Plain Tool" "Machine Agent"; do
    row=$(row_of "$name")
    kaju_box_centred "$name" "$shot" "$(kaju_wintool itemrect "$title" 5401 "$row" bounds)" \
        "$(kaju_wintool itemrect "$title" 5401 "$row" icon)" ||
        { echo "FAIL: the check box of $name is off the middle of its row" >&2; failed=1; }
done
# The grid's print preview (the frame's Alt+Shift+P command) in its own window.
preview="Print Preview - AutoRun Manager"
kaju_wintool command "$title" 57609 >/dev/null || { echo "FAIL: print preview command not sent" >&2; failed=1; }
if kaju_wintool wait "$preview" 60 >/dev/null; then
    if kaju_wine_screenshot "$shots/KajuUnin-AutoRunPrintPreview.png"; then
        echo "screenshot: $shots/KajuUnin-AutoRunPrintPreview.png"
    else
        echo "FAIL: no preview screenshot" >&2
        failed=1
    fi
    kaju_wintool close "$preview" >/dev/null
else
    echo "FAIL: no print preview window" >&2
    failed=1
fi
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
