#!/usr/bin/env bash
# Hunter mode's uninstall dialog on the files of programs that real setups
# installed into a fresh prefix: a Windows Installer package (wixl, Wine's
# msiexec) and an NSIS program; the check program then runs the dialog on
# each program's file.
#   hunter_package_test.sh check.exe inventory-fixtures-folder
set -uo pipefail
check=$1 sources=$2
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env uninstall_hunter_package || exit 1
work=$KAJU_TEST_AREA/fixtures
drive=$WINEPREFIX/drive_c/fixtures
mkdir -p "$work" "$drive"
head -c 100000 /dev/zero | tr '\0' 'k' >"$work/tool.exe"
python3 - "$work/tool.ico" <<'PY'
import struct, sys
w = h = 16
pixels = bytes([0, 0, 255, 255]) * w * h
mask = bytes(4 * h)
header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = header + pixels + mask
ico = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', w, h, 0, 0, 1, 32, len(image), 22) + image
open(sys.argv[1], 'wb').write(ico)
PY
step() { # description command...
    local what=$1; shift
    "$@" >"$KAJU_TEST_OUT/step.log" 2>&1 || { echo "FAIL: $what" >&2; cat "$KAJU_TEST_OUT/step.log" >&2; exit 1; }
}
cp "$sources/product.wxs" "$work/"
step "build the Windows Installer package" bash -c "cd '$work' && wixl -o '$drive/product.msi' product.wxs"
step "install product.msi" wine msiexec /i 'C:\fixtures\product.msi' /qn
step "build the NSIS setup" makensis -V1 "-DNAME=Kaju Hunted NSIS" "-DOUTFILE=$drive/nsis.exe" \
    "-DDIR=\$PROGRAMFILES\\KajuHuntedNsis" "-DPAYLOAD=$work/tool.exe" "$sources/program.nsi"
step "install the NSIS setup" wine 'C:\fixtures\nsis.exe' /S

cp "$check" "$drive/"
wine "C:\\fixtures\\$(basename "$check")" </dev/null >"$KAJU_TEST_OUT/check.log" 2>&1
rc=$?
awk '{ sub(/\r$/, "") } /^\[ *(RUN|OK|PASSED|FAILED|SKIPPED)|Failure|Which is|Expected|Value of/ { print }' \
    "$KAJU_TEST_OUT/check.log" >&2
failed=0
grep -q '^\[  PASSED  \] [1-9]' "$KAJU_TEST_OUT/check.log" || failed=1
kaju_gtest_verdict "$rc" "$KAJU_TEST_OUT/check.log" "$(basename "$check")" || failed=1
exit $failed
