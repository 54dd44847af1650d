#!/usr/bin/env bash
# Installs real programs into a fresh prefix (NSIS setups per machine in both
# registry views and per user, Windows Installer packages through Wine's
# msiexec), adds ARPCache data, a system component and a system update, and
# runs the check program that enumerates them.
#   installed_programs_test.sh check.exe fixtures-folder
set -uo pipefail
check=$1 sources=$2
. "$KAJU_HARNESS/wine-env.sh"
# West of UTC: an install date shown a day early would be caught.
export TZ=America/Los_Angeles
kaju_wine_env inventory_installed_programs || exit 1

failed=0 passed=0
step() { # description command...
    local what=$1; shift
    if "$@" >"$KAJU_TEST_OUT/step.log" 2>&1; then passed=$((passed + 1))
    else echo "FAIL: $what" >&2; cat "$KAJU_TEST_OUT/step.log" >&2; failed=$((failed + 1)); fi
}

work=$KAJU_TEST_AREA/fixtures
drive=$WINEPREFIX/drive_c/fixtures
mkdir -p "$work" "$drive"
head -c 300000 /dev/zero | tr '\0' 'k' >"$work/tool.exe"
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

nsis() { # output name dir [defines...]
    local out=$1 name=$2 dir=$3; shift 3
    makensis -V1 "-DNAME=$name" "-DOUTFILE=$drive/$out" "-DDIR=$dir" "-DPAYLOAD=${PAYLOAD:-$work/tool.exe}" "$@" \
        "$sources/program.nsi"
}
step "build 32-bit per-machine setup" nsis m32.exe "Kaju Fixture Machine32" '$PROGRAMFILES\KajuFixture32'
step "build 64-bit per-machine setup" nsis m64.exe "Kaju Fixture Machine64" '$PROGRAMFILES64\KajuFixture64' -DVIEW64
step "build per-user setup" nsis usr.exe "Kaju Fixture User" '$LOCALAPPDATA\KajuFixtureUser' -DPERUSER
# A per-user program whose own file (its display icon) is the prefix's
# notepad: a 64-bit image on 64-bit Windows, a 32-bit one on 32-bit Windows.
PAYLOAD=$WINEPREFIX/drive_c/windows/system32/notepad.exe \
    step "build per-user setup of the prefix's notepad" nsis usrnative.exe "Kaju Fixture User Native" \
    '$LOCALAPPDATA\KajuFixtureUserNative' -DPERUSER
step "build setup without folder" nsis guess.exe "Kaju Guess Tool" '$PROGRAMFILES\Kaju Guess Tool' -DNOLOCATION

cp "$sources/product.wxs" "$work/"
sed -e 's/6B1F3C52-8D4E-4A7B-9C21-5E0F7A3D2B19/7C2A4D63-9E5F-4B8C-8D32-6F1A8B4E3C2A/' \
    -e 's/0E6A9C1D-2B3F-4D5E-8F70-1A2B3C4D5E6F/1F7B0D2E-3C4A-4E6F-9A81-2B3C4D5E6F70/' \
    -e 's/3C8D2E41-7F5A-4B6C-A1D2-9E8F7A6B5C4D/4D9E3F52-8A6B-4C7D-B2E3-0F9A8B7C6D5E/' \
    -e 's/Kaju Fixture MSI/Kaju Fixture MSI Two/' -e 's/KajuFixtureMsi/KajuFixtureMsiTwo/' \
    "$sources/product.wxs" >"$work/product2.wxs"
step "build Windows Installer package" bash -c "cd '$work' && wixl -o '$drive/product.msi' product.wxs"
step "build second Windows Installer package" bash -c "cd '$work' && wixl -o '$drive/product2.msi' product2.wxs"

for setup in m32 m64 usr usrnative guess; do
    step "install $setup" wine "C:\\fixtures\\$setup.exe" /S
done
step "install product.msi" wine msiexec /i 'C:\fixtures\product.msi' /qn
step "install product2.msi" wine msiexec /i 'C:\fixtures\product2.msi' /qn

uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The second product's entries lose their command, as some packages' do.
step "drop the second product's command" \
    wine reg delete "$uninstall\\{7C2A4D63-9E5F-4B8C-8D32-6F1A8B4E3C2A}" /v UninstallString /f
step "drop the second product's UserData command" wine reg delete \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18\Products\36D4A2C7F5E9C8B4D823F6A1B8E4C3A2\InstallProperties' \
    /v UninstallString /f /reg:64

# A plain entry whose size and icon only the shell's ARPCache knows.
cp "$work/tool.exe" "$drive/arp-target.exe"
step "add ARPCache program" bash -c "wine reg add '$uninstall\\Kaju Arp Program' /v DisplayName /d 'Kaju Arp Program' /f &&
    wine reg add '$uninstall\\Kaju Arp Program' /v UninstallString /d 'C:\\missing\\remove.exe' /f"
arp=$(python3 -c '
import struct
name = "C:\\fixtures\\arp-target.exe".encode("utf-16-le")
print((bytes(8) + struct.pack("<q", 123456) + bytes(12) + name).hex())')
step "add ARPCache value" wine reg add \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\App Management\ARPCache\Kaju Arp Program' \
    /v SlowInfoCache /t REG_BINARY /d "$arp" /f
step "add system component" bash -c "wine reg add '$uninstall\\Kaju System Part' /v DisplayName /d 'Kaju System Part' /f &&
    wine reg add '$uninstall\\Kaju System Part' /v UninstallString /d 'x.exe' /f &&
    wine reg add '$uninstall\\Kaju System Part' /v SystemComponent /t REG_DWORD /d 1 /f"
step "add system update" bash -c "wine reg add '$uninstall\\Kaju Update KB1' /v DisplayName /d 'Kaju Update KB1' /f &&
    wine reg add '$uninstall\\Kaju Update KB1' /v UninstallString /d 'x.exe' /f &&
    wine reg add '$uninstall\\Kaju Update KB1' /v ParentKeyName /d 'Kaju Fixture Machine32' /f"

settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\Uninstaller'
kaju_wine_set_reg "$settings" "Use Reg Install Date" REG_DWORD 1
kaju_wine_set_reg "$settings" FastLoadMode REG_DWORD 0

cp "$check" "$drive/"
step "enumeration of the installed programs" wine "C:\\fixtures\\$(basename "$check")"
# The summary, failures and each skip with its reason (the line after "Skipped").
awk '{ sub(/\r$/, "") }
     /^\[ *(PASSED|FAILED|SKIPPED)|Failure|Which is|Expected/ { print }
     /: Skipped$/ { print; if ((getline reason) > 0) { sub(/\r$/, "", reason); print reason } }' "$KAJU_TEST_OUT/step.log" >&2

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
