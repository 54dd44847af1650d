#!/usr/bin/env bash
# The uninstall wizard as a user runs it, in one prefix with a real NSIS
# program installed: confirmation, restore point through the SrClient
# stand-in, the program's own (silent, self-relaunching) uninstaller, the
# Start-menu shortcuts it removes, the scan and the hand-off pages; Cancel at
# the confirmation, while an uninstaller runs and while waiting for "Scan";
# a bad uninstall command; a session end refused. Screenshots of each page.
#   wizard_test.sh wizard_driver.exe SrClient.dll fixtures-folder shots-folder
set -uo pipefail
driver=$1 srclient=$2 sources=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env uninstall_wizard || exit 1
mkdir -p "$shots"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

bin="$WINEPREFIX/drive_c/kajutest"
mkdir -p "$bin"
cp "$driver" "$srclient" "$bin/"
export KAJU_SRCLIENT_LOG='C:\kajutest\srclient.log'
head -c 200000 /dev/zero | tr '\0' 'w' >"$KAJU_TEST_AREA/wizardtool.exe"
name="Kaju Wizard Fixture"
makensis -V1 "-DNAME=$name" "-DOUTFILE=$bin/setup.exe" "-DPAYLOAD=$KAJU_TEST_AREA/wizardtool.exe" \
    "$sources/program.nsi" || { echo "FAIL: makensis" >&2; exit 1; }
wine 'C:\kajutest\setup.exe' </dev/null >/dev/null 2>&1 || { echo "FAIL: install" >&2; exit 1; }
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KajuWizardFixture"
install="$WINEPREFIX/drive_c/Program Files (x86)/KajuWizardFixture"
[ -f "$programs/Kaju Wizard Tool.lnk" ] || fail "the setup made no Start-menu shortcut"
kaju_wine_use_desktop
wizard="Uninstalling $name"

run_driver() { # display-name [language file]
    rm -f "$bin/result.txt"
    kaju_wine_start_gui 'C:\kajutest\wizard_driver.exe' "$1" 'C:\kajutest\result.txt' ${2:+"$2"}
}
result_is() { # expected
    local got end=$((SECONDS + 60))
    while [ ! -s "$bin/result.txt" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
    [ -s "$bin/result.txt" ] || { fail "the wizard did not end (expected $1)"; return; }
    wait "$KAJU_GUI_PID"
    got=$(tr -d '\r' <"$bin/result.txt" 2>/dev/null)
    [ "$got" = "result $1" ] || fail "wizard result '$got', expected $1"
}
shot() { # name
    kaju_wine_screenshot "$shots/uninstall-$1.png" && echo "screenshot: $shots/uninstall-$1.png" || fail "no screenshot $1"
}
text_of() { kaju_wintool text "$1" "$2"; }
# Waits for the control's state to hold the word (at most the seconds given).
wait_state() { # title id word seconds
    local end=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$end" ]; do
        kaju_wintool state "$1" "$2" | grep -qw "$3" && return 0
        sleep 0.5
    done
    return 1
}
wait_text() { # title id text seconds
    local end=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$end" ]; do
        [ "$(text_of "$1" "$2")" = "$3" ] && return 0
        sleep 0.5
    done
    echo "  text of $2 is '$(text_of "$1" "$2")'" >&2
    return 1
}

# 1. The confirmation follows the setting; Cancel abandons the uninstall.
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
run_driver "$name"
kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null || fail "no confirmation"
wait_state "Kaju Uninstaller" 5320 unchecked 10 || fail "restore check box checked with the setting off"
[ "$(text_of "Kaju Uninstaller" 5315)" = "Are you sure you want to uninstall the selected program" ] || fail "question"
kaju_wintool click "Kaju Uninstaller" Cancel >/dev/null
result_is 2
[ -f "$install/wizardtool.exe" ] || fail "cancelled confirmation uninstalled the program"

# 2. The whole run: restore point made, uninstaller run and waited for, scan.
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 1
export KAJU_SRCLIENT_RESULT=ok
run_driver "$name"
kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null || fail "no confirmation"
wait_state "Kaju Uninstaller" 5320 checked 10 || fail "restore check box cleared with the setting on"
shot confirmation
kaju_wintool click "Kaju Uninstaller" Continue >/dev/null
kaju_wintool wait "$wizard" 60 >/dev/null || fail "no wizard"
wait_state "$wizard" 5245 enabled 120 || fail "Scan never enabled"
[ "$(text_of "$wizard" 5245)" = "Scan" ] || fail "Next does not read Scan"
wait_text "$wizard" 5177 "Creating System Restore Point - done!" 5 || fail "restore step text"
grep -q "^101 1 4711 Kaju Uninstaller's restore point - $name" "$bin/srclient.log" || fail "no restore point pair"
[ "$(kaju_wintool send "$wizard" 17)" = 0 ] || fail "WM_QUERYENDSESSION not refused"
# The uninstaller relaunches itself from a copy; the scan waits for its work.
end=$((SECONDS + 120))
while [ -e "$programs/Kaju Wizard Tool.lnk" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
[ ! -e "$programs/Kaju Wizard Tool.lnk" ] || fail "the uninstaller left its shortcut"
shot uninstaller-page
kaju_wintool click "$wizard" Scan >/dev/null
# The scan ends on the hand-off pages, or, when the engine found nothing, on
# the wizard's one message (its found count then reads nothing either).
end=$((SECONDS + 300))
page=
while [ "$SECONDS" -lt "$end" ] && [ -z "$page" ]; do
    page=$(text_of "$wizard" 100)
    kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1 && page=none
    [ -n "$page" ] || sleep 0.5
done
wine reg query "$settings\\Uninstaller" /v Uninstalls 2>/dev/null | grep -q '0x1' || fail "scan not counted"
case $page in
    none)
        echo "the scan found no leftovers"
        [ "$(text_of "$wizard" 5170)" = "0 / 0" ] || fail "nothing-found message with a found count"
        [ "$(text_of "Kaju Uninstaller" 65535)" = "Kaju Uninstaller hasn't found any leftover items" ] ||
            fail "nothing-found text"
        shot no-leftovers
        kaju_wintool click "Kaju Uninstaller" OK >/dev/null ;;
    "Leftover registry items: "*)
        wait_state "$wizard" 5245 enabled 10 || fail "Next disabled on the registry page"
        shot registry-handoff
        # The files page follows when files were found, else the wizard ends.
        kaju_wintool click "$wizard" "Next>>" >/dev/null
        if wait_text "$wizard" 5245 "Finish" 30; then
            case $(text_of "$wizard" 100) in
                "Leftover files and folders: "*)
                    wait_state "$wizard" 5245 enabled 10 || fail "Finish disabled"
                    shot files-handoff ;;
                *) fail "no files hand-off page" ;;
            esac
            kaju_wintool click "$wizard" Finish >/dev/null
        fi ;;
    "Leftover files and folders: "*)
        wait_state "$wizard" 5245 enabled 10 || fail "Finish disabled"
        shot files-handoff
        kaju_wintool click "$wizard" Finish >/dev/null ;;
    *) fail "the scan reached no hand-off page" ;;
esac
result_is 5
[ ! -e "$install/wizardtool.exe" ] || fail "program still installed"

# 3. A bad command: its error text, Scan stays enabled; Cancel while waiting
#    for Scan closes at once. System Restore switched off by Windows.
kaju_wine_set_reg "$settings\\General" "Skip Warn" REG_DWORD 1
kaju_wine_set_reg "$uninstall\\Kaju Broken Fixture" DisplayName REG_SZ "Kaju Broken Fixture"
kaju_wine_set_reg "$uninstall\\Kaju Broken Fixture" UninstallString REG_SZ 'C:\missing folder\gone.exe /x'
export KAJU_SRCLIENT_RESULT=disabled
# Texts come from the language file when it has them.
printf '[Info]\r\nLanguage=Test\r\n[Texts]\r\n4229=The command from the language file failed\r\n15082=Removing\r\n' \
    >"$bin/test.ini"
run_driver "Kaju Broken Fixture" 'C:\kajutest\test.ini'
kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null || fail "no error message"
[ "$(text_of "Kaju Uninstaller" 65535)" = "The command from the language file failed" ] || fail "error text"
shot bad-command
kaju_wintool click "Kaju Uninstaller" OK >/dev/null
broken="Removing Kaju Broken Fixture"
wait_state "$broken" 5245 enabled 30 || fail "Scan not enabled after a bad command"
[ "$(text_of "$broken" 5177)" = "Creating System Restore Point disabled (by Windows Settings)" ] || fail "disabled text"
# The scan mode is kept as soon as it is chosen, also when the user cancels.
kaju_wintool click "$broken" Advanced >/dev/null
end=$((SECONDS + 10))
until wine reg query "$settings\\Uninstaller" /v "NTUninstall Mode" 2>/dev/null | grep -q 0x2; do
    [ "$SECONDS" -lt "$end" ] || { fail "scan mode not written"; break; }
    sleep 0.5
done
kaju_wintool click "$broken" Cancel >/dev/null
result_is 2

# 4. Cancel while the program's uninstaller runs: the wizard closes, the
#    uninstaller keeps running. A failing restore point.
kaju_wine_set_reg "$uninstall\\Kaju Slow Fixture" DisplayName REG_SZ "Kaju Slow Fixture"
kaju_wine_set_reg "$uninstall\\Kaju Slow Fixture" UninstallString REG_SZ 'notepad.exe'
export KAJU_SRCLIENT_RESULT=5
run_driver "Kaju Slow Fixture"
kaju_wintool wait "Untitled - Notepad" 60 >/dev/null || fail "the uninstaller did not start"
slow="Uninstalling Kaju Slow Fixture"
wait_text "$slow" 5177 "Creating System Restore Point failed!" 10 || fail "failed text"
wait_state "$slow" 5245 disabled 1 || fail "Scan enabled while the uninstaller runs"
kaju_wintool click "$slow" Cancel >/dev/null
result_is 2
kaju_wintool wait "Untitled - Notepad" 5 >/dev/null || fail "the uninstaller was ended"
kaju_wintool close "Untitled - Notepad" >/dev/null

[ "$failed" = 0 ] && echo "uninstall wizard: all steps passed"
exit $failed
