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

passed=0
failed=0
for program in "$@"; do
    name=$(basename "$program")
    cp "$program" .
    KAJU_CDROM_DRIVE=D wine "C:\\tests\\$name" --gtest_filter='Files.CdRomDrivesAreLeftOut' </dev/null \
        >"$KAJU_TEST_OUT/$name.txt" 2>&1
    cat "$KAJU_TEST_OUT/$name.txt"
    if grep -q '^\[  PASSED  \] 1 test' "$KAJU_TEST_OUT/$name.txt" && ! grep -q '^\[  SKIPPED' "$KAJU_TEST_OUT/$name.txt"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
