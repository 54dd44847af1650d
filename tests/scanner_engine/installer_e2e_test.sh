#!/bin/bash
# Windows Installer, COM and service registrations as Wine's own tools write
# them: two MSI packages built with wixl (own components and a file type, a
# component and an upgrade code shared by both) installed with msiexec; our
# COM server registered with regsvr32; a service created with sc, with its
# device and event-log entries and a scheduled task in the Task Scheduler's
# cache. Acme Orbit is then removed the way a careless uninstaller does it:
# its Uninstall entry and main program go, its registration stays. The scan
# stages then run against that machine (installer_scan_test.cpp).
set -u
export KAJU_WINE_ARCH=win64
source "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env scanner_installer || exit 1
here=$(cd "$(dirname "$0")" && pwd)
tools=$KAJU_BUILD/tests/scanner_engine
c=$WINEPREFIX/drive_c
work=$KAJU_TEST_AREA/msi
mkdir -p "$work" "$c/tests"

for product in orbit meteor; do
    (cd "$work" && echo "$product program" >"$product.exe" && echo "$product data" >"$product.dat" &&
        echo "shared" >acmeshared.dll && wixl -o "$c/$product.msi" "$here/data/acme_$product.wxs") || exit 1
done
pf='C:\Program Files (x86)'
orbit="$pf\\Acme Orbit"
timeout 300 wine msiexec /i 'C:\orbit.msi' /qn </dev/null >/dev/null 2>&1 || {
    echo "FAIL msiexec orbit"; exit 1; }
timeout 300 wine msiexec /i 'C:\meteor.msi' /qn </dev/null >/dev/null 2>&1 || { echo "FAIL msiexec meteor"; exit 1; }

cp "$tools/scanner_acme_com.dll" "$c/Program Files (x86)/Acme Orbit/acmecom.dll"
timeout 120 wine 'C:\windows\syswow64\regsvr32.exe' /s "$orbit\\acmecom.dll" </dev/null >/dev/null 2>&1 || {
    echo "FAIL regsvr32"; exit 1; }

timeout 120 wine sc create AcmeOrbitSvc binpath= "$orbit\\orbit.exe /service" </dev/null >/dev/null 2>&1 || {
    echo "FAIL sc create"; exit 1; }
svc='HKLM\SYSTEM\CurrentControlSet\Services'
reg() { wine reg "$@" </dev/null >/dev/null 2>&1 || { echo "FAIL reg $*"; exit 1; }; }
reg add "$svc\\AcmeOrbitSvc\\Enum" /v Count /t REG_DWORD /d 1 /f
reg add "$svc\\AcmeOrbitSvc\\Enum" /v 0 /t REG_SZ /d 'Root\LEGACY_ACMEORBITSVC\0000' /f
reg add 'HKLM\SYSTEM\CurrentControlSet\Enum\Root\LEGACY_ACMEORBITSVC\0000' /v Service /t REG_SZ /d AcmeOrbitSvc /f
reg add "$svc\\Eventlog\\Application\\AcmeOrbit" /v EventMessageFile /t REG_SZ /d "$orbit\\orbit.exe" /f
tc='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Schedule\TaskCache'
task='{A5C0FFEE-0005-4ACE-9B0B-1234567890AB}'

# The Task Scheduler keeps its cache in the native view.
reg add "$tc\\Tree\\Acme Orbit Updater" /v Id /t REG_SZ /d "$task" /f /reg:64
reg add "$tc\\Tasks\\$task" /v Path /t REG_SZ /d '\Acme Orbit Updater' /f /reg:64
reg add "$tc\\Plain\\$task" /f /reg:64
reg add "$tc\\Logon\\$task" /f /reg:64

# The careless uninstaller.
for view in 64 32; do
    wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{4A1C2E3F-1111-4A5B-9C0D-0123456789AB}' \
        /f /reg:$view </dev/null >/dev/null 2>&1
done
rm -f "$c/Program Files (x86)/Acme Orbit/orbit.exe"

cd "$c/tests" || exit 1
kaju_run_gtest_programs '*' "$tools/scanner_installer_scan_test.exe" "$tools/scanner_installer_scan_helper_test.exe"
