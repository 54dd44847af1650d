#!/usr/bin/env bash
# The wizard's forced and Windows-app first pages as a user meets them, in
# one prefix: a real NSIS program whose uninstaller and Uninstall key are
# gone is uninstalled by name and folder (its leftovers are found at the
# chosen scan mode); a Windows app is removed through the PowerShell
# stand-in (its exact, quoted removal command recorded), and Cancel at the
# "Scan" step still reports the removal. Screenshots of each page.
#   forced_app_test.sh forced_app_driver.exe PowerShell.exe fixtures-folder shots-folder
set -uo pipefail
driver=$1 powershell=$2 sources=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env uninstall_forced_app || exit 1
mkdir -p "$shots"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

bin="$WINEPREFIX/drive_c/kajutest"
mkdir -p "$bin"
cp "$driver" "$powershell" "$bin/"
head -c 200000 /dev/zero | tr '\0' 'w' >"$KAJU_TEST_AREA/wizardtool.exe"
name="Kaju Forced Fixture"
makensis -V1 "-DNAME=$name" "-DOUTFILE=$bin/setup.exe" "-DPAYLOAD=$KAJU_TEST_AREA/wizardtool.exe" \
    "$sources/program.nsi" || { echo "FAIL: makensis" >&2; exit 1; }
wine 'C:\kajutest\setup.exe' </dev/null >/dev/null 2>&1 || { echo "FAIL: install" >&2; exit 1; }
install="$WINEPREFIX/drive_c/Program Files (x86)/KajuWizardFixture"
[ -d "$install" ] || install="$WINEPREFIX/drive_c/Program Files/KajuWizardFixture"
[ -f "$install/uninst.exe" ] || { echo "FAIL: the setup wrote no uninstaller" >&2; exit 1; }
# The uninstaller is gone, and so is its Uninstall entry.
rm -f "$install/uninst.exe"
wine reg delete "$uninstall\\$name" /f >/dev/null 2>&1
wine reg delete "$uninstall\\$name" /f /reg:64 >/dev/null 2>&1
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
kaju_wine_use_desktop

result_file="$bin/result.txt"
wait_result() {
    local end=$((SECONDS + 120))
    while [ ! -s "$result_file" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
    [ -s "$result_file" ] || { fail "the wizard did not end"; return 1; }
    wait "$KAJU_GUI_PID"
    return 0
}
result_line() { tr -d '\r' <"$result_file" | sed 's/^\xef\xbb\xbf//' | grep "^$1 " | head -n1; }
shot() { kaju_wine_screenshot "$shots/uninstall-$1.png" && echo "screenshot: $shots/uninstall-$1.png" || fail "no screenshot $1"; }
text_of() { kaju_wintool text "$1" "$2"; }
wait_state() { # title id word seconds
    local end=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$end" ]; do
        kaju_wintool state "$1" "$2" | grep -qw "$3" && return 0
        sleep 0.5
    done
    return 1
}

# 1. Forced uninstall, no built-in uninstaller, Advanced mode: the scan runs
#    by itself and the wizard moves on to the leftover pages.
rm -f "$result_file"
folder_win=$(kaju_win_path "$install")
kaju_wine_start_gui 'C:\kajutest\forced_app_driver.exe' forced "$name" "$folder_win" 3 'C:\kajutest\result.txt'
# The forced wizard's caption names the program; its first page scans at once.
forced="Uninstalling $name"
kaju_wintool wait "$forced" 60 >/dev/null || fail "no forced wizard"
step1=$(text_of "$forced" 5177)
[ "$step1" = "Creating System Restore Point disabled (in Options->Uninstaller)" ] ||
    fail "restore step reads '$step1' with the setting off"
# The leftover pages follow the scan; the test leaves there.
end=$((SECONDS + 300))
while [ "$SECONDS" -lt "$end" ]; do
    t=$(text_of "$forced" 5205)
    [ -n "$t" ] && [ "$t" != "Scanning for leftover information" ] && break
    kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1 && break
    sleep 0.5
done
echo "after the scan: '$(text_of "$forced" 5205)'"
shot forced-leftovers
if kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1; then
    fail "the forced scan found nothing: $(text_of "Kaju Uninstaller" 65535)"
    kaju_wintool click "Kaju Uninstaller" OK >/dev/null
else
    kaju_wintool click "$forced" Cancel >/dev/null
fi
if wait_result; then
    echo "forced: $(result_line keys)"
    [ "$(result_line mode)" = "mode 2" ] || fail "Advanced chosen, engine ran '$(result_line mode)'"
    result_line path | grep -qi 'KajuWizardFixture' || fail "the install folder was not among the found paths"
    keys=$(result_line keys | awk '{print $2 + $4}')
    [ "${keys:-0}" -gt 0 ] || fail "no registry leftovers found"
fi

# 2. A Windows app: PowerShell removes the package with the quoted name;
#    Cancel at "Scan" still reports the removal.
kaju_wine_set_reg "$settings\\General" "Skip Warn" REG_DWORD 1
export KAJU_POWERSHELL_RECORD='C:\kajutest\powershell.txt'
rm -f "$result_file" "$bin/powershell.txt"
full='Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe'
kaju_wine_start_gui 'C:\kajutest\forced_app_driver.exe' app "$full" "Contoso Notes" \
    'C:\PROGRAM FILES\WINDOWSAPPS\CONTOSO' Contoso.Notes 'C:\kajutest\result.txt'
app="Uninstalling Contoso Notes"
kaju_wintool wait "$app" 60 >/dev/null || fail "no wizard for the app"
wait_state "$app" 5245 enabled 120 || fail "Scan never enabled after the removal"
[ "$(text_of "$app" 5245)" = "Scan" ] || fail "Next does not read Scan"
[ "$(text_of "$app" 5178)" = "Analyzing and starting the App's default uninstall command" ] || fail "step 2 text"
recorded=$(iconv -f UTF-16LE -t UTF-8 "$bin/powershell.txt" 2>/dev/null | tr -d '\r\n')
[ "$recorded" = "remove-appxpackage '$full'" ] || fail "PowerShell got '$recorded'"
shot winapp-page
kaju_wintool click "$app" Cancel >/dev/null
if wait_result; then
    [ "$(result_line result)" = "result 2" ] || fail "app wizard ended with '$(result_line result)'"
    [ "$(result_line removed)" = "removed 1" ] || fail "the removal was not reported after a cancel"
fi

[ "$failed" = 0 ] && echo "forced and Windows-app uninstall: all steps passed"
exit $failed
