#!/bin/bash
# End to end: a real program installed by its NSIS installer; the helper's
# event manager runs with the process-detector stand-in (fed from the real
# process list); the program's uninstaller is started from the shell, not
# from KajuUnin. The helper must recognise it, wait for its process tree,
# scan the leftovers, hand the task out, and the hand-over must start
# KajuUnin (a probe that records its command line and reads the files) with
# "/leftovers" and the three files.
set -u
source "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env helper_e2e || exit 1
here=$(cd "$(dirname "$0")" && pwd)
go_file='C:\probe\recognised'   # the uninstaller's go-ahead, made by the test
makensis -V1 -DOUTFILE="$WINEPREFIX/drive_c/KajuE2ESetup.exe" -DGO_FILE="$go_file" \
    "$here/data/e2e_app.nsi" || exit 1
timeout 180 wine 'C:\KajuE2ESetup.exe' </dev/null >/dev/null 2>&1
pf='C:\Program Files (x86)'
[ -d "$WINEPREFIX/drive_c/Program Files (x86)" ] || pf='C:\Program Files'
if ! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KajuE2EApp' /v DisplayName \
        </dev/null >/dev/null 2>&1; then
    echo "FAIL: the program did not install"
    exit 1
fi
mkdir -p "$WINEPREFIX/drive_c/tests" "$WINEPREFIX/drive_c/probe"
cd "$WINEPREFIX/drive_c/tests" || exit 1
cp "$KAJU_BUILD/tests/scanner_wrapper/probe/KajuUnin.exe" .
KAJU_E2E_UNINSTALLER="$pf\\Kaju E2E App\\uninst.exe" KAJU_PROBE_OUT='C:\probe' KAJU_E2E_GO_FILE="$go_file" \
    kaju_run_gtest_programs '*' "$KAJU_BUILD/tests/helper/helper_e2e.exe"
