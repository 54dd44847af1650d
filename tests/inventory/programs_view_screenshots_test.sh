#!/usr/bin/env bash
# KajuUnin over installed NSIS and Windows Installer programs: the
# installed-programs view in Details, Icons and List, one screenshot each.
#   programs_view_screenshots_test.sh KajuUnin.exe fixtures-folder shots-folder
set -uo pipefail
exe=$1 sources=$2 shots=$3
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/install_view_fixtures.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env programs_view_shots || exit 1
cd "$KAJU_TEST_AREA" || exit 1
install_view_fixtures "$sources"
[ "$failed" -eq 0 ] || exit 1

folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
title="Kaju Uninstaller 2.5.0"
mkdir -p "$shots" "$folder/lang"
cp "$exe" "$folder/"
kaju_wine_use_desktop
kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
kaju_wintool wait "$title" 60 >/dev/null || { echo "FAIL: no main window" >&2; exit 1; }
for view in Details:5032 Icons:5030 List:5031; do
    name=${view%%:*}
    kaju_wintool command "$title" "${view#*:}" >/dev/null || { echo "FAIL: $name command not sent" >&2; failed=1; }
    if kaju_wine_screenshot "$shots/KajuUnin-Programs-$name.png"; then
        echo "screenshot: $shots/KajuUnin-Programs-$name.png"
    else
        echo "FAIL: no screenshot of $name" >&2
        failed=1
    fi
done
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
