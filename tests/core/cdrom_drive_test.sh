#!/usr/bin/env bash
# A CD-ROM drive D: in the prefix: a dosdevices link and the drive type in
# HKLM\Software\Wine\Drives, set before the mount manager starts (it reads
# them once); the files test programs then check that the drive lists leave
# it out.
#   cdrom_drive_test.sh files_test.exe files_test_helper.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env core_cdrom_drive || exit 1

mkdir -p "$KAJU_TEST_AREA/cdrom" "$WINEPREFIX/drive_c/tests"
echo disc >"$KAJU_TEST_AREA/cdrom/readme.txt"
rm -f "$WINEPREFIX/dosdevices/d:"
ln -s "$KAJU_TEST_AREA/cdrom" "$WINEPREFIX/dosdevices/d:"
# The mount manager is a 64-bit program: the value goes to the 64-bit view.
wine reg add 'HKLM\Software\Wine\Drives' /v d: /t REG_SZ /d cdrom /f /reg:64 </dev/null >/dev/null 2>&1
# A fresh server, so the mount manager starts again and reads the type.
kaju_wine_start_server
cd "$WINEPREFIX/drive_c/tests"

KAJU_CDROM_DRIVE=D kaju_run_gtest_programs 'Files.CdRomDrivesAreLeftOut' "$@"
