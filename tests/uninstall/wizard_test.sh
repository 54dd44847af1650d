#!/usr/bin/env bash
# The uninstall wizard as a user runs it, in one prefix with a real NSIS
# program installed: confirmation, restore point through the SrClient
# stand-in, the program's own (silent, self-relaunching) uninstaller, the
# Start-menu shortcuts it removes, the scan and the hand-off pages; Cancel at
# the confirmation, while an uninstaller runs and while waiting for "Scan";
# a bad uninstall command; a session end refused. Screenshots of each page.
# Then the replay of crafted hand-over files through KajuUnin "/leftovers":
# the same pages, a locked file scheduled at restart, files refused outside
# the temporary folder.
#   wizard_test.sh wizard_driver.exe SrClient.dll fixtures-folder shots-folder KajuUnin.exe
set -uo pipefail
driver=$1 srclient=$2 sources=$3 shots=$4 kajuunin=$5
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
has_state() { kaju_wintool state "$1" "$2" 2>/dev/null | grep -qw "$3"; } # title id word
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

# The colour of a step icon in a screenshot: a pixel inside its round face,
# left of the sign it carries (green check, red cross, blue or orange arrow).
step_colour() { # title icon-id shot.png
    local l t r b rgb red green blue
    read -r l t r b <<<"$(kaju_wintool rect "$1" "$2")"
    [ -n "$b" ] || { echo none; return; }
    rgb=$(convert "$3" -format "%[fx:int(255*p{$((l + 5)),$((t + 16))}.r)] %[fx:int(255*p{$((l + 5)),$((t + 16))}.g)] %[fx:int(255*p{$((l + 5)),$((t + 16))}.b)]" info:)
    read -r red green blue <<<"$rgb"
    if [ "$green" -gt $((red + 40)) ] && [ "$green" -gt $((blue + 40)) ]; then echo done
    elif [ "$red" -gt $((green + 60)) ] && [ "$red" -gt $((blue + 60)) ]; then echo failed
    else echo "other($rgb)"; fi
}
steps_are() { # title shot-name expected-step1 step2 step3
    local title=$1 png="$shots/uninstall-$2.png" got
    got="$(step_colour "$title" 5173 "$png") $(step_colour "$title" 5174 "$png") $(step_colour "$title" 5175 "$png")"
    [ "$got" = "$3 $4 $5" ] || fail "$2: step icons '$got', expected '$3 $4 $5'"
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

# 2. The whole run: restore point made, uninstaller run and waited for, scan,
#    the leftover pages: found keys and files deleted, an exclusion kept.
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 1
kaju_wine_set_reg "$settings\\Uninstaller" "Select leftovers by default" REG_DWORD 1
kaju_wine_set_reg "$settings\\Uninstaller" "DelToBin" REG_DWORD 1
kaju_wine_set_reg "$settings\\Uninstaller\\RegExclude" 'HKEY_LOCAL_MACHINE\SOFTWARE\RegisteredApplications' REG_DWORD 4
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
steps_are "$wizard" uninstaller-page done done done
kaju_wintool click "$wizard" Scan >/dev/null
# The scan ends on the leftover pages, or, when the engine found nothing, on
# the wizard's one message. Everything found is checked by the setting; the
# deletion question is skipped from here on.
kaju_wine_set_reg "$settings\\General" "Skip Warn" REG_DWORD 1
end=$((SECONDS + 300))
page=
while [ "$SECONDS" -lt "$end" ] && [ -z "$page" ]; do
    has_state "$wizard" 5235 visible && page=registry
    has_state "$wizard" 5239 visible && page=files
    kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1 && page=none
    [ -n "$page" ] || sleep 0.5
done
wine reg query "$settings\\Uninstaller" /v Uninstalls 2>/dev/null | grep -q '0x1' || fail "scan not counted"
# The scan's counter says what it counts (it keeps its last text).
[[ "$(text_of "$wizard" 5170)" =~ ^Registry\ Items:\ [0-9]+\ \ \ \ Files\ and\ Folders:\ [0-9]+$ ]] ||
    fail "scan counter '$(text_of "$wizard" 5170)'"
fixture_key='HKLM\Software\KajuWizardFixture'
registered='HKLM\Software\RegisteredApplications'
case $page in
    none)
        fail "the scan found none of the fixture's leftovers"
        kaju_wintool click "Kaju Uninstaller" OK >/dev/null ;;
    registry)
        wait_state "$wizard" 5245 enabled 30 || fail "Next disabled on the registry page"
        [ "$(text_of "$wizard" 5205)" = "Found leftover Registry items" ] || fail "registry page title"
        [ "$(text_of "$wizard" 5130)" = "Deselect All" ] || fail "found items not checked by the setting"
        keys=$(text_of "$wizard" 5235)
        echo "registry page: $keys keys, $(text_of "$wizard" 5237) values"
        [ "${keys:-0}" -ge 1 ] || fail "no found key counted"
        shot registry-page
        kaju_wintool click "$wizard" Delete >/dev/null
        end=$((SECONDS + 60))
        while wine reg query "$fixture_key" /reg:32 >/dev/null 2>&1 && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
        wine reg query "$fixture_key" /reg:32 >/dev/null 2>&1 && fail "the found key is still in the registry"
        # The excluded key keeps its value.
        wine reg query "$registered" /v "$name" /reg:32 >/dev/null 2>&1 || fail "excluded value deleted"
        # Unless everything went, the page stays and Next leads on.
        if [ "$(text_of "$wizard" 5205)" = "Found leftover Registry items" ]; then
            shot registry-page-after-delete
            kaju_wintool click "$wizard" "Next>>" >/dev/null || kaju_wintool click "$wizard" Finish >/dev/null
        fi
        wait_state "$wizard" 5239 visible 60 || fail "no files page" ;;
esac
if has_state "$wizard" 5239 visible; then
    wait_state "$wizard" 5245 enabled 30 || fail "Finish disabled on the files page"
    [ "$(text_of "$wizard" 5205)" = "Found leftover files and folders" ] || fail "files page title"
    echo "files page: $(text_of "$wizard" 5239) folders, $(text_of "$wizard" 5241) files"
    shot files-page
    kaju_wintool click "$wizard" Delete >/dev/null
    end=$((SECONDS + 60))
    while [ -e "$install" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
    [ ! -e "$install" ] || fail "the program folder is still there"
    # DelToBin 1: the folder went to the Recycle Bin (Wine's is the XDG trash).
    trashed="${XDG_DATA_HOME:-$HOME/.local/share}/Trash/files"
    trash=$(find "$trashed" -maxdepth 1 -iname 'kajuwizardfixture*' 2>/dev/null | head -1)
    [ -n "$trash" ] && [ -f "$trash/data/settings.ini" ] || fail "the program folder is not in the Recycle Bin"
    # A Delete that leaves no row moves the wizard on, and it ends; rows
    # that stayed keep the page until Finish.
    if [ "$(text_of "$wizard" 5205 2>/dev/null)" = "Found leftover files and folders" ]; then
        shot files-page-after-delete
        kaju_wintool click "$wizard" Finish >/dev/null
    fi
fi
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
shot bad-command-page
steps_are "$broken" bad-command-page failed done failed
# The scan mode is kept as soon as it is chosen, also when the user cancels.
kaju_wintool click "$broken" Advanced >/dev/null
end=$((SECONDS + 10))
until wine reg query "$settings\\Uninstaller" /v "NTUninstall Mode" 2>/dev/null | grep -q 0x2; do
    [ "$SECONDS" -lt "$end" ] || { fail "scan mode not written"; break; }
    sleep 0.5
done
kaju_wintool click "$broken" Cancel >/dev/null
result_is 2

# 3b. An uninstaller that ends with an error code: its step shows the failure.
kaju_wine_set_reg "$uninstall\\Kaju Failing Fixture" DisplayName REG_SZ "Kaju Failing Fixture"
kaju_wine_set_reg "$uninstall\\Kaju Failing Fixture" UninstallString REG_SZ 'cmd.exe /c exit 3'
export KAJU_SRCLIENT_RESULT=ok
run_driver "Kaju Failing Fixture"
failing="Uninstalling Kaju Failing Fixture"
wait_state "$failing" 5245 enabled 120 || fail "Scan not enabled after a failing uninstaller"
shot failing-uninstaller-page
steps_are "$failing" failing-uninstaller-page done done failed
kaju_wintool click "$failing" Cancel >/dev/null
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

# 5. "/leftovers": crafted hand-over files of the helper, replayed by KajuUnin
#    with DelToBin 0: a found key deleted, an excluded one kept, files
#    deleted, a locked one scheduled for the restart, the files gone. The
#    hand-over also names the user's Documents folder and the Run key: the
#    deletion guard keeps both, with all they hold, and the end summary
#    counts them.
program="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
mkdir -p "$program/lang"
cp "$kajuunin" "$program/"
replay="$WINEPREFIX/drive_c/kajutest/replay"
mkdir -p "$replay/sub"
echo gone >"$replay/gone.txt"
echo held >"$replay/sub/held.dat"
kaju_wine_set_reg 'HKCU\Software\KajuReplayFixture' Setting REG_SZ value
kaju_wine_set_reg 'HKCU\Software\KajuReplayKeep' Setting REG_SZ kept
kaju_wine_set_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' 'Kaju Other Tray' REG_SZ 'C:\other\tray.exe'
user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -1)
documents="$WINEPREFIX/drive_c/users/$user/Documents"
mkdir -p "$documents"
echo "the user's own" >"$documents/letter.txt"
kaju_wine_set_reg "$settings\\Uninstaller" "DelToBin" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
kaju_wine_set_reg "$settings\\General" "Skip Info" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller\\RegExclude" 'HKEY_CURRENT_USER\Software\KajuReplayKeep' REG_DWORD 4
rm -f "$bin/handover.txt"
wine 'C:\kajutest\wizard_driver.exe' --handover 'C:\kajutest\handover.txt' "Kaju Replay Fixture" \
    'Software\KajuReplayFixture' 'Software\KajuReplayKeep' 'Software\Microsoft\Windows\CurrentVersion\Run' -- \
    'C:\kajutest\replay' 'C:\kajutest\replay\gone.txt' 'C:\kajutest\replay\sub' \
    'C:\kajutest\replay\sub\held.dat' "C:\\users\\$user\\Documents" </dev/null >/dev/null 2>&1 ||
    fail "hand-over files not written"
mapfile -t handover < <(tr -d '\r' <"$bin/handover.txt")
[ "${#handover[@]}" = 3 ] || fail "hand-over paths: ${handover[*]}"
unix_of() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
rm -f "$bin/release"
wine 'C:\kajutest\wizard_driver.exe' --hold 'C:\kajutest\replay\sub\held.dat' 'C:\kajutest\release' \
    </dev/null >/dev/null 2>&1 &
holder=$!
kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUnin.exe' /leftovers "${handover[@]}"
job=$KAJU_GUI_PID
kaju_wintool wait "Kaju Uninstaller" 90 >/dev/null || fail "no confirmation in the replay"
shot replay-confirmation
kaju_wintool click "Kaju Uninstaller" Continue >/dev/null
replayed="Uninstalling Kaju Replay Fixture"
wait_state "$replayed" 5235 visible 120 || fail "the replay shows no registry page"
wait_state "$replayed" 5245 enabled 30 || fail "Next disabled on the replayed registry page"
for f in "${handover[@]}"; do [ ! -e "$(unix_of "$f")" ] || fail "hand-over file $f kept while the wizard runs"; done
[ "$(text_of "$replayed" 5235)" = 3 ] || fail "replay: keys '$(text_of "$replayed" 5235)', expected 3"
shot replay-registry-page
kaju_wintool click "$replayed" Delete >/dev/null
end=$((SECONDS + 60))
while wine reg query 'HKCU\Software\KajuReplayFixture' >/dev/null 2>&1 && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
wine reg query 'HKCU\Software\KajuReplayFixture' >/dev/null 2>&1 && fail "replayed found key not deleted"
wine reg query 'HKCU\Software\KajuReplayKeep' >/dev/null 2>&1 || fail "excluded key deleted"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Kaju Other Tray' >/dev/null 2>&1 ||
    fail "the guard let the Run key go with another program's value"
# The excluded key and its value stay listed, and so does the Run key the
# guard kept, with its value; the count of found keys drops.
[ "$(text_of "$replayed" 5235)" = 1 ] || fail "after Delete: keys '$(text_of "$replayed" 5235)', expected 1"
[ "$(text_of "$replayed" 5237)" = 2 ] || fail "after Delete: values '$(text_of "$replayed" 5237)', expected 2"
shot replay-registry-after-delete
kaju_wintool click "$replayed" "Next>>" >/dev/null
wait_state "$replayed" 5239 visible 60 || fail "the replay shows no files page"
wait_state "$replayed" 5245 enabled 30 || fail "Finish disabled on the replayed files page"
[ "$(text_of "$replayed" 5239)" = 3 ] || fail "replay: folders '$(text_of "$replayed" 5239)', expected 3"
[ "$(text_of "$replayed" 5241)" = 2 ] || fail "replay: files '$(text_of "$replayed" 5241)', expected 2"
# The count labels read as their texts, with one colon each.
[ "$(text_of "$replayed" 5238)" = "Folders:" ] || fail "folders label '$(text_of "$replayed" 5238)'"
[ "$(text_of "$replayed" 5240)" = "Files:" ] || fail "files label '$(text_of "$replayed" 5240)'"
shot replay-files-page
kaju_wintool click "$replayed" Delete >/dev/null
kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null || fail "no restart message"
[ "$(text_of "Kaju Uninstaller" 65535)" = "Selected, but remaining files will be deleted during the next system restart." ] ||
    fail "restart message text"
kaju_wintool click "Kaju Uninstaller" OK >/dev/null
[ ! -e "$replay/gone.txt" ] || fail "gone.txt not deleted"
[ -f "$documents/letter.txt" ] || fail "the guard let the user's Documents folder go"
find "${XDG_DATA_HOME:-$HOME/.local/share}/Trash/files" -name 'gone*' 2>/dev/null | grep -q . &&
    fail "DelToBin 0 put gone.txt in the Recycle Bin"
# Scheduled for the restart, or (where others could swap a folder on its way
# before then, as on Wine, whose files all belong to the running user) kept
# for KajuUnin's next start.
{ wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null
  wine reg query "$settings\\Uninstaller\\DeleteAtNextStart" 2>/dev/null; } |
    grep -q 'replay\\sub\\held.dat' || fail "the locked file is not scheduled for the restart"
# The protected row stays with its reason, read whole: its label is as wide
# as its text.
protected_row=$(kaju_wintool labels "$replayed" 5133 | grep -F '(protected: not deleted: ')
[ -n "$protected_row" ] || fail "no protected row on the files page"
read -r shown needed _ <<<"$protected_row"
[ "${shown:-0}" -ge "${needed:-1}" ] || fail "the protected row's text is cut: $protected_row"
shot replay-files-after-delete
kaju_wintool click "$replayed" Finish >/dev/null
# The end summary counts each page's rows: the found key deleted and the
# Run key kept; gone.txt deleted, the Documents folder kept, and the locked
# file with the two folders that hold it waiting for the restart.
kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null || fail "no end summary"
summary=$(text_of "Kaju Uninstaller" 65535 | tr -d '\r')
expected=$'Registry items removed: 1. Protected, not deleted: 1.\nFiles and folders removed: 1. Protected, not deleted: 1. Waiting for restart: 3.'
[ "$summary" = "$expected" ] || fail "end summary: $summary"
shot replay-end-summary
kaju_wintool click "Kaju Uninstaller" OK >/dev/null
end=$((SECONDS + 60))
while kill -0 "$job" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
kill -0 "$job" 2>/dev/null && fail "KajuUnin did not end after the replay"
: >"$bin/release"
wait "$holder"

# 6. Hand-over files outside the temporary folder are refused and kept.
for f in a b c; do echo x >"$bin/kjp1$f.tmp"; done
kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUnin.exe' /leftovers \
    'C:\kajutest\kjp1a.tmp' 'C:\kajutest\kjp1b.tmp' 'C:\kajutest\kjp1c.tmp'
job=$KAJU_GUI_PID
kaju_wintool wait Error 90 >/dev/null || fail "no refusal message"
case $(text_of Error 65535) in
    *"temporary files; other files are refused."*) ;;
    *) fail "refusal text: $(text_of Error 65535)" ;;
esac
shot replay-refused
kaju_wintool click Error OK >/dev/null
end=$((SECONDS + 60))
while kill -0 "$job" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
for f in a b c; do [ -e "$bin/kjp1$f.tmp" ] || fail "refused file kjp1$f.tmp deleted"; done

[ "$failed" = 0 ] && echo "uninstall wizard: all steps passed"
exit $failed
