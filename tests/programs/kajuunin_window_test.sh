#!/usr/bin/env bash
# KajuUnin opens its main window captioned "Kaju Uninstaller 2.5.0" with the
# installed program of the prefix listed; a screenshot of it is kept in the
# build folder.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env kajuunin_window || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
mkdir -p "$shots" "$folder"
cp "$exe" "$folder/"

uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KajuShotProgram'
kaju_wine_set_reg "$uninstall" DisplayName REG_SZ "Kaju Shot Program"
kaju_wine_set_reg "$uninstall" UninstallString REG_SZ 'C:\Shot\uninstall.exe'

kaju_wine_use_desktop
kaju_wine_start_gui "C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe"
passed=0 failed=0
# The programs list (icons 5023 or details 5028, as the view is set) shown
# with a row at least.
listed() {
    local id
    for id in 5023 5028; do
        kaju_wintool state "Kaju Uninstaller 2.5.0" "$id" | grep -q ' visible ' &&
            kaju_wintool list "Kaju Uninstaller 2.5.0" "$id" | grep -q '^rows [1-9]' && return 0
    done
    return 1
}
if out=$(kaju_wintool wait "Kaju Uninstaller 2.5.0" 30); then
    echo "main window: $out"
    deadline=$((SECONDS + 120))
    until listed || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.5; done
    if listed; then
        passed=$((passed + 1))
    else
        echo "FAIL: the main window lists no program" >&2
        failed=$((failed + 1))
    fi
    kaju_wine_screenshot "$shots/KajuUnin.png" && echo "screenshot: $shots/KajuUnin.png"
    passed=$((passed + 1))
else
    echo "FAIL: no main window captioned \"Kaju Uninstaller 2.5.0\"" >&2
    failed=$((failed + 1))
fi
kaju_wintool close "Kaju Uninstaller 2.5.0" >/dev/null
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
