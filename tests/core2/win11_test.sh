#!/usr/bin/env bash
# Windows 11 as the system reports it: Wine has no "win11" setting, but it
# takes the version from the registry when the prefix names none. The test
# program then checks the Windows 11 branch.
#   win11_test.sh winver_test.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env core2_win11 || exit 1
mkdir -p "$WINEPREFIX/drive_c/tests"
cp "$1" "$WINEPREFIX/drive_c/tests/" || exit 1

key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
for view in /reg:32 /reg:64; do
    wine reg add "$key" /v CurrentVersion /d 10.0 /f $view </dev/null >/dev/null 2>&1
    wine reg add "$key" /v CurrentBuildNumber /d 22000 /f $view </dev/null >/dev/null 2>&1
done
wine reg delete 'HKCU\Software\Wine' /v Version /f </dev/null >/dev/null 2>&1
kaju_wine_start_server

passed=0 failed=0
if wine "C:\\tests\\$(basename "$1")" </dev/null; then passed=1; else failed=1; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
