#!/usr/bin/env bash
# KajuUnin opens its main window captioned "Kaju Uninstaller 2.5.0"; a screenshot
# of it is kept in the build folder.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env kajuunin_window || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
mkdir -p "$shots" "$folder"
cp "$exe" "$folder/"

kaju_wine_use_desktop
kaju_wine_start_gui "C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe"
passed=0 failed=0
if out=$(kaju_wintool wait "Kaju Uninstaller 2.5.0" 30); then
    echo "main window: $out"
    kaju_wine_screenshot "$shots/KajuUnin.png" && echo "screenshot: $shots/KajuUnin.png"
    passed=$((passed + 1))
else
    echo "FAIL: no main window captioned \"Kaju Uninstaller 2.5.0\"" >&2
    failed=$((failed + 1))
fi
kaju_wintool close "Kaju Uninstaller 2.5.0" >/dev/null
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
