# Sourced by the installed-programs view tests: installs an NSIS setup twice
# (silent uninstallers; one with a Change-or-Repair command) and a Windows
# Installer package into the test's prefix, and adds entries with links and a
# system component. Sets drive (the prefix's C:\fixtures); failed=1 when a
# step failed.
#   install_view_fixtures fixtures-folder
view_fixture_step() { # description command...
    local what=$1; shift
    "$@" >"$KAJU_TEST_OUT/step.log" 2>&1 || { echo "FAIL: $what" >&2; cat "$KAJU_TEST_OUT/step.log" >&2; failed=1; }
}

install_view_fixtures() {
    local sources=$1 work=$KAJU_TEST_AREA/fixtures
    failed=0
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
    local name
    for name in "view.exe|Kaju View NSIS|KajuViewNsis" "repair.exe|Kaju View Repair|KajuViewRepair"; do
        IFS='|' read -r out display dir <<<"$name"
        view_fixture_step "build $display" makensis -V1 "-DNAME=$display" "-DOUTFILE=$drive/$out" \
            "-DDIR=\$PROGRAMFILES\\$dir" "-DPAYLOAD=$work/tool.exe" -DSILENTUNINSTALL "$sources/program.nsi"
        view_fixture_step "install $display" wine "C:\\fixtures\\$out" /S
    done
    cp "$sources/product.wxs" "$work/"
    view_fixture_step "build Windows Installer package" bash -c "cd '$work' && wixl -o '$drive/product.msi' product.wxs"
    view_fixture_step "install product.msi" wine msiexec /i 'C:\fixtures\product.msi' /qn

    local uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    kaju_wine_set_reg "$uninstall\\Kaju View NSIS" URLUpdateInfo REG_SZ 'https://example.invalid/update'
    kaju_wine_set_reg "$uninstall\\Kaju View Repair" ModifyPath REG_SZ 'cmd.exe /c echo repaired> C:\modify-marker.txt'
    local links="$uninstall\\Kaju View Links" part="$uninstall\\Kaju View Part"
    kaju_wine_set_reg "$links" DisplayName REG_SZ 'Kaju View Links'
    kaju_wine_set_reg "$links" UninstallString REG_SZ 'C:\missing\links\remove.exe'
    kaju_wine_set_reg "$links" Publisher REG_SZ 'Links & <Co>'
    kaju_wine_set_reg "$links" HelpLink REG_SZ 'www.example.invalid/help'
    kaju_wine_set_reg "$links" URLInfoAbout REG_SZ 'javascript:alert(1)'
    kaju_wine_set_reg "$links" URLUpdateInfo REG_SZ 'file:///C:/windows/notepad.exe'
    kaju_wine_set_reg "$links" InstallLocation REG_SZ 'C:\missing\links'
    kaju_wine_set_reg "$part" DisplayName REG_SZ 'Kaju View Part'
    kaju_wine_set_reg "$part" UninstallString REG_SZ 'C:\missing\part.exe'
    kaju_wine_set_reg "$part" SystemComponent REG_DWORD 1
    kaju_wine_set_reg 'HKCU\Software\ZN Kaju Group\Kaju Uninstaller\Uninstaller' "Use Reg Install Date" REG_DWORD 1
}
