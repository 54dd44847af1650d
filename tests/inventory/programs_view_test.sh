#!/usr/bin/env bash
# Installs an NSIS setup twice (one with a Change-or-Repair command) and a
# Windows Installer package into a fresh prefix, adds entries with links and
# a system component, then runs the installed-programs view test program.
#   programs_view_test.sh view-test.exe fixtures-folder
set -uo pipefail
check=$1 sources=$2
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env inventory_programs_view || exit 1

failed=0
step() { # description command...
    local what=$1; shift
    "$@" >"$KAJU_TEST_OUT/step.log" 2>&1 || { echo "FAIL: $what" >&2; cat "$KAJU_TEST_OUT/step.log" >&2; failed=1; }
}

work=$KAJU_TEST_AREA/fixtures
drive=$WINEPREFIX/drive_c/fixtures
mkdir -p "$work" "$drive"
head -c 100000 /dev/zero | tr '\0' 'k' >"$work/tool.exe"
nsis() { # output name dir
    makensis -V1 "-DNAME=$2" "-DOUTFILE=$drive/$1" "-DDIR=$3" "-DPAYLOAD=$work/tool.exe" -DSILENTUNINSTALL \
        "$sources/program.nsi"
}
step "build NSIS setup" nsis view.exe "Kaju View NSIS" '$PROGRAMFILES\KajuViewNsis'
step "build second NSIS setup" nsis repair.exe "Kaju View Repair" '$PROGRAMFILES\KajuViewRepair'
cp "$sources/product.wxs" "$work/"
step "build Windows Installer package" bash -c "cd '$work' && wixl -o '$drive/product.msi' product.wxs"
step "install NSIS setup" wine 'C:\fixtures\view.exe' /S
step "install second NSIS setup" wine 'C:\fixtures\repair.exe' /S
step "install product.msi" wine msiexec /i 'C:\fixtures\product.msi' /qn

uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
kaju_wine_set_reg "$uninstall\\Kaju View NSIS" URLUpdateInfo REG_SZ 'https://example.invalid/update'
kaju_wine_set_reg "$uninstall\\Kaju View Repair" ModifyPath REG_SZ 'cmd.exe /c echo repaired> C:\modify-marker.txt'
links="$uninstall\\Kaju View Links"
kaju_wine_set_reg "$links" DisplayName REG_SZ 'Kaju View Links'
kaju_wine_set_reg "$links" UninstallString REG_SZ 'C:\missing\links\remove.exe'
kaju_wine_set_reg "$links" Publisher REG_SZ 'Links & <Co>'
kaju_wine_set_reg "$links" HelpLink REG_SZ 'www.example.invalid/help'
kaju_wine_set_reg "$links" URLInfoAbout REG_SZ 'javascript:alert(1)'
kaju_wine_set_reg "$links" URLUpdateInfo REG_SZ 'file:///C:/windows/notepad.exe'
kaju_wine_set_reg "$links" InstallLocation REG_SZ 'C:\missing\links'
part="$uninstall\\Kaju View Part"
kaju_wine_set_reg "$part" DisplayName REG_SZ 'Kaju View Part'
kaju_wine_set_reg "$part" UninstallString REG_SZ 'C:\missing\part.exe'
kaju_wine_set_reg "$part" SystemComponent REG_DWORD 1
kaju_wine_set_reg 'HKCU\Software\ZN Kaju Group\Kaju Uninstaller\Uninstaller' "Use Reg Install Date" REG_DWORD 1

cp "$check" "$drive/"
wine "C:\\fixtures\\$(basename "$check")" </dev/null >"$KAJU_TEST_OUT/view.log" 2>&1
rc=$?
awk '{ sub(/\r$/, "") } /^\[ *(RUN|OK|PASSED|FAILED|SKIPPED)|Failure|Which is|Expected|error|Value of/ { print }' \
    "$KAJU_TEST_OUT/view.log" >&2
grep -q '^\[  PASSED  \] [1-9]' "$KAJU_TEST_OUT/view.log" || failed=1
[ "$rc" -eq 0 ] || failed=1
exit $failed
