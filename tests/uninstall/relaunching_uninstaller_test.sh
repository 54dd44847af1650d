#!/usr/bin/env bash
# The wizard waits for the real end of an uninstaller that relaunches itself:
# a real NSIS uninstaller copies itself to the temporary folder, starts the
# copy and ends at once; its copy here waits for a release file before doing
# its work. "Scan" stays disabled until the copy has finished (its work
# done), and Cancel while the copy runs closes the wizard at once and leaves
# the copy running.
#   relaunching_uninstaller_test.sh wizard_driver.exe fixtures-folder shots-folder
set -uo pipefail
driver=$1 sources=$2 shots=$3
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env uninstall_relaunch || exit 1
mkdir -p "$shots"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller'

bin="$WINEPREFIX/drive_c/kajutest"
mkdir -p "$bin"
cp "$driver" "$bin/"
head -c 20000 /dev/zero | tr '\0' 'w' >"$KAJU_TEST_AREA/wizardtool.exe"
name="Kaju Relaunch Fixture"
makensis -V1 "-DNAME=$name" "-DOUTFILE=$bin/setup.exe" "-DPAYLOAD=$KAJU_TEST_AREA/wizardtool.exe" \
    '-DWAITFOR=C:\kajutest\release' "$sources/program.nsi" || { echo "FAIL: makensis" >&2; exit 1; }
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KajuWizardFixture"
shortcut="$programs/Kaju Wizard Tool.lnk"
# No restore point and no confirmation: the wizard starts with the uninstaller.
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
kaju_wine_set_reg "$settings\\General" "Skip Warn" REG_DWORD 1
kaju_wine_use_desktop
wizard="Uninstalling $name"

install_fixture() {
    rm -f "$bin/release" "$bin/release.started"
    wine 'C:\kajutest\setup.exe' </dev/null >/dev/null 2>&1 || { echo "FAIL: install" >&2; exit 1; }
    [ -f "$shortcut" ] || { echo "FAIL: the setup made no Start-menu shortcut" >&2; exit 1; }
}
run_driver() {
    rm -f "$bin/result.txt"
    kaju_wine_start_gui 'C:\kajutest\wizard_driver.exe' "$name" 'C:\kajutest\result.txt'
}
result_is() { # expected
    local got end=$((SECONDS + 60))
    while [ ! -s "$bin/result.txt" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
    [ -s "$bin/result.txt" ] || { fail "the wizard did not end (expected $1)"; return; }
    wait "$KAJU_GUI_PID"
    got=$(tr -d '\r' <"$bin/result.txt" 2>/dev/null)
    [ "$got" = "result $1" ] || fail "wizard result '$got', expected $1"
}
wait_for() { # seconds command...: true once the command succeeds
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}
# The command lines of the test area's Windows processes, one a line.
area_commands() {
    local pid
    for pid in $(kaju_area_pids "$KAJU_TEST_AREA"); do
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null && echo
    done
}
# The uninstaller the wizard started (the installed uninst.exe) still runs.
first_uninstaller_runs() { area_commands | grep -qi 'KajuWizardFixture\\uninst\.exe'; }
first_uninstaller_gone() { ! first_uninstaller_runs; }
copy_started() { [ -e "$bin/release.started" ]; }
scan_enabled() { kaju_wintool state "$wizard" 5245 2>/dev/null | grep -qw enabled; }
# The copy runs from the temporary folder while the first process has gone.
wait_for_handed_over_uninstaller() {
    wait_for 120 copy_started || { fail "the uninstaller's copy never ran"; return 1; }
    wait_for 60 first_uninstaller_gone || {
        fail "the first uninstaller process did not end: $(area_commands | grep -i uninst)"
        return 1
    }
    kaju_wintool wait "$wizard" 30 >/dev/null || { fail "no wizard"; return 1; }
}

# 1. Scan waits for the copy: disabled while it waits, enabled once it has
#    done its work (its shortcut gone, the program's uninstaller deleted).
install_fixture
run_driver
if wait_for_handed_over_uninstaller; then
    kaju_wine_screenshot "$shots/uninstall-relaunched-waiting.png" || fail "no screenshot"
    scan_enabled && fail "Scan enabled while the uninstaller's copy still runs"
    [ -e "$shortcut" ] || fail "the copy did its work before it was released"
    : >"$bin/release"
    wait_for 120 scan_enabled || fail "Scan never enabled after the copy finished"
    [ ! -e "$shortcut" ] || fail "Scan enabled before the copy removed the shortcut"
    [ ! -e "$WINEPREFIX/drive_c/Program Files (x86)/KajuWizardFixture/uninst.exe" ] ||
        fail "Scan enabled before the copy deleted the uninstaller"
    kaju_wine_screenshot "$shots/uninstall-relaunched-done.png" || fail "no screenshot"
    kaju_wintool click "$wizard" Cancel >/dev/null
else
    : >"$bin/release"
    kaju_wintool click "$wizard" Cancel >/dev/null
fi
result_is 2

# 2. Cancel while the copy runs: the wizard ends, the copy goes on and does
#    its work once released.
install_fixture
run_driver
if wait_for_handed_over_uninstaller; then
    kaju_wintool click "$wizard" Cancel >/dev/null
    result_is 2
    [ -e "$shortcut" ] || fail "the copy did its work before it was released"
    : >"$bin/release"
    wait_for 120 test ! -e "$shortcut" || fail "the uninstaller's copy did not go on after Cancel"
else
    : >"$bin/release"
fi

[ "$failed" = 0 ] && echo "relaunching uninstaller: all steps passed"
exit $failed
