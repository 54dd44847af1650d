#!/usr/bin/env bash
# The uninstall of one program of a vendor that has a second program
# installed, in one prefix: both are real NSIS programs of "Contoso Systems"
# ("Tessera" and its sibling "TesseraBar"), the prefix has Common Files\System
# with files and system COM registrations, and the program points a setting
# at the user's Music folder. The wizard runs an Advanced scan with every
# found item checked and deletes everything on both leftover pages.
#  1. Tessera, while TesseraBar stays. Tessera keeps its updater as the only
#     folder in the user's own programs folder (AppData\Local\Programs), so
#     the scan offers that known folder itself as a leftover: it stays,
#     listed as protected and counted in the end summary. The sibling (files,
#     Uninstall key, settings, Run value, AppData folder), Common
#     Files\System, the system COM keys, the Music folder with the user's
#     file, and the protected containers are all still there; the program's
#     own leftovers are gone. On the way Enter is pressed (a real key) while
#     the program's uninstaller runs and while the scan runs: it ends neither
#     the page nor the wizard.
#  2. TesseraBar, now the vendor's only program: the vendor's folders are its
#     leftovers too, yet Common Files\System is no folder of "Contoso
#     Systems": nothing of it is offered (nothing is refused) and it stays
#     with its COM keys.
#   vendor_uninstall_test.sh wizard_driver.exe SrClient.dll fixtures-folder shots-folder
set -uo pipefail
driver=$1 srclient=$2 sources=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "${BASH_SOURCE[0]}")/uninstall_e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "FAIL: the Enter presses need xdotool" >&2; exit 1; }
kaju_wine_env uninstall_vendor || exit 1
mkdir -p "$shots"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

bin="$WINEPREFIX/drive_c/kajutest"
mkdir -p "$bin"
cp "$driver" "$srclient" "$bin/"
export KAJU_SRCLIENT_LOG='C:\kajutest\srclient.log'
head -c 100000 /dev/zero | tr '\0' 'c' >"$KAJU_TEST_AREA/payload.exe"
release="$bin/uninstaller-release"
for program in TesseraBar Tessera; do
    only=()
    [ "$program" = Tessera ] && only=('-DHOLD=C:\kajutest\uninstaller-release' -DUPDATER)
    makensis -V1 "-DNAME=$program" "-DOUTFILE=$bin/setup-$program.exe" "-DPAYLOAD=$KAJU_TEST_AREA/payload.exe" \
        "${only[@]}" "$sources/vendor_program.nsi" || { echo "FAIL: makensis $program" >&2; exit 1; }
done

# What belongs to Windows and to the user, made before the programs come.
drive="$WINEPREFIX/drive_c"
profile=$(find "$drive/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
music="$profile/Music"
mkdir -p "$music"
echo "the user's own" >"$music/song.mp3"
system_files=()
for common in "$drive/Program Files (x86)/Common Files" "$drive/Program Files/Common Files"; do
    mkdir -p "$common/System/ado" "$common/System/Ole DB"
    echo ado >"$common/System/ado/msado15.dll"
    echo oledb >"$common/System/Ole DB/oledb32.dll"
    system_files+=("$common/System/ado/msado15.dll" "$common/System/Ole DB/oledb32.dll")
done
classes='HKLM\Software\Classes'
ado_clsid='{00000514-0000-0010-8000-00AA006D2EA4}'
oledb_clsid='{2206CDB2-19C1-11D1-89E0-00C04FD7A829}'
wine reg add "$classes\\CLSID\\$ado_clsid\\InprocServer32" /ve /d \
    'C:\Program Files (x86)\Common Files\System\ado\msado15.dll' /f /reg:32 >/dev/null 2>&1
wine reg add "$classes\\CLSID\\$oledb_clsid\\InprocServer32" /ve /d \
    'C:\Program Files (x86)\Common Files\System\Ole DB\oledb32.dll' /f /reg:32 >/dev/null 2>&1
wine reg add "$classes\\ADODB.Connection\\CLSID" /ve /d "$ado_clsid" /f /reg:32 >/dev/null 2>&1

for program in TesseraBar Tessera; do
    wine "C:\\kajutest\\setup-$program.exe" </dev/null >/dev/null 2>&1 || { echo "FAIL: install $program" >&2; exit 1; }
done
programs="$drive/Program Files (x86)/Contoso Systems"
appdata="$profile/AppData/Roaming/Contoso Systems"
[ -f "$programs/Tessera/Tessera.exe" ] && [ -f "$programs/TesseraBar/TesseraBar.exe" ] ||
    { echo "FAIL: the programs are not installed" >&2; exit 1; }
[ -f "$appdata/Tessera/user.ini" ] && [ -f "$appdata/TesseraBar/user.ini" ] ||
    { echo "FAIL: the programs wrote no AppData folders" >&2; exit 1; }
# The user's own programs folder holds Tessera's updater and nothing else.
user_programs="$profile/AppData/Local/Programs"
[ "$(ls -A "$user_programs" 2>/dev/null)" = Tessera ] && [ -f "$user_programs/Tessera/update.ini" ] ||
    { echo "FAIL: the user's programs folder holds '$(ls -A "$user_programs" 2>/dev/null)'" >&2; exit 1; }

# What must stay: a snapshot of the sibling's registry data and of the
# protected keys, compared after the run.
reg_snapshot() {
    {
        wine reg query "$uninstall\\TesseraBar" /s /reg:32
        wine reg query 'HKLM\Software\Contoso Systems\TesseraBar' /s /reg:32
        wine reg query 'HKCU\Software\Contoso Systems\TesseraBar' /s
        wine reg query "$run" /v TesseraBar
        wine reg query "$classes\\CLSID\\$ado_clsid" /s /reg:32
        wine reg query "$classes\\CLSID\\$oledb_clsid" /s /reg:32
        wine reg query "$classes\\ADODB.Connection" /s /reg:32
    } 2>&1 | tr -d '\r'
}
# The protected containers themselves: their subkeys and values, one a line
# (an emptied key lists nothing, not even its own name), and the keys that
# are gone.
containers=('HKLM\Software\Microsoft\Windows\CurrentVersion' "$uninstall" "$run"
    'HKCU\Software\Microsoft\Windows\CurrentVersion' 'HKLM\Software\Classes\CLSID')
container_items() {
    local key own
    for key in "${containers[@]}"; do
        own=$(echo "$key" | sed 's/^HKLM/HKEY_LOCAL_MACHINE/;s/^HKCU/HKEY_CURRENT_USER/')
        wine reg query "$key" /reg:32 2>/dev/null | tr -d '\r' | sed 's/^ *//' | grep . | grep -v -i -x -F "$own" |
            sed "s|^|$key: |"
    done | sort
}
containers_gone() {
    local key
    for key in "${containers[@]}"; do
        wine reg query "$key" /reg:32 >/dev/null 2>&1 || echo "$key"
    done
}
before=$(reg_snapshot)
items_before=$(container_items)
echo "$before" | grep -q '"Contoso Systems"\|Contoso Systems' || { echo "FAIL: no sibling snapshot: $before" >&2; exit 1; }
sibling_files=$(cd "$programs/TesseraBar" && find . -type f | sort)
sibling_appdata=$(cd "$appdata/TesseraBar" && find . -type f | sort)

kaju_wine_use_desktop
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller" "Select leftovers by default" REG_DWORD 1
kaju_wine_set_reg "$settings\\Uninstaller" "DelToBin" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller" "NTUninstall Mode" REG_DWORD 2
kaju_wine_set_reg "$settings\\General" "Skip Warn" REG_DWORD 1

shot() { # name
    kaju_wine_screenshot "$shots/vendor-$1.png" && echo "screenshot: $shots/vendor-$1.png" || fail "no screenshot $1"
}
desk=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)
# A real Enter key for the window: a click on one of its labels makes it the
# active window, then the key goes to it.
press_enter() { # title label-id
    local l t r b
    read -r l t r b <<<"$(kaju_wintool rect "$1" "$2")"
    [ -n "$b" ] || { fail "no label $2 to click in '$1'"; return 1; }
    [ -n "$desk" ] || desk=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" | head -n 1)
    xdotool mousemove --window "$desk" $(((l + r) / 2)) $(((t + b) / 2)) click 1 key Return
}

rm -f "$bin/result.txt" "$release" "$release.waiting"
kaju_wine_start_gui 'C:\kajutest\wizard_driver.exe' Tessera 'C:\kajutest\result.txt'
driver_pid=$KAJU_GUI_PID
# "Skip Warn" leaves out the confirmation and the deletion questions.
wizard="Uninstalling Tessera"
kaju_wintool wait "$wizard" 120 >/dev/null || { fail "no wizard"; exit 1; }
desk=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" | head -n 1)

# 1. Enter while the uninstaller waits: the page keeps working.
end=$((SECONDS + 120))
until [ -e "$release.waiting" ] || [ "$SECONDS" -ge "$end" ]; do sleep 0.5; done
[ -e "$release.waiting" ] || fail "the uninstaller did not start"
e2e_wait_state "$wizard" 5245 disabled 5 || fail "Scan enabled while the uninstaller runs"
press_enter "$wizard" 5205
# Input comes before the timer that ends the page once the uninstaller has
# gone, so the key is handled before the release below can show.
kaju_wintool wait "$wizard" 0 >/dev/null || fail "Enter ended the wizard while the uninstaller ran"
e2e_has_state "$wizard" 5245 disabled || fail "Enter ended the uninstalling page"
[ -s "$bin/result.txt" ] && fail "the wizard returned $(cat "$bin/result.txt") on Enter"
shot enter-while-uninstalling
: >"$release"
e2e_wait_state "$wizard" 5245 enabled 120 || fail "Scan never enabled"
[ ! -e "$programs/Tessera/Tessera.exe" ] || fail "the uninstaller did not run"

# 2. Enter while the scan runs: the scan goes on to the leftover pages. The
#    key follows the click at once (each wintool call takes a while here).
read -r l t r b <<<"$(kaju_wintool rect "$wizard" 5205)"
kaju_wintool click "$wizard" Scan >/dev/null
xdotool mousemove --window "$desk" $(((l + r) / 2)) $(((t + b) / 2)) click 1 key Return
scanning=1
e2e_has_state "$wizard" 5235 visible && scanning=0
e2e_has_state "$wizard" 5239 visible && scanning=0
[ "$scanning" = 1 ] || fail "the scan ended before Enter was pressed (the test cannot tell)"
shot enter-while-scanning

# 3. Both leftover pages: everything found is checked and deleted.
e2e_delete_everything "$wizard" tessera
wait "$driver_pid"

# 4. The program's own leftovers are gone.
own_leftovers_gone() { # program
    [ ! -e "$programs/$1" ] || fail "$1's folder stays: $(find "$programs/$1" | head)"
    [ ! -e "$appdata/$1" ] || fail "$1's AppData folder stays"
    wine reg query "HKLM\\Software\\Contoso Systems\\$1" /reg:32 >/dev/null 2>&1 && fail "$1's HKLM key stays"
    wine reg query "HKCU\\Software\\Contoso Systems\\$1" >/dev/null 2>&1 && fail "$1's HKCU key stays"
    wine reg query "$run" /v "$1" >/dev/null 2>&1 && fail "$1's Run value stays"
}
own_leftovers_gone Tessera

# 5. The sibling, Windows' and the user's are intact.
after=$(reg_snapshot)
[ "$after" = "$before" ] || { fail "the sibling's or the system's registry data changed"; diff <(echo "$before") <(echo "$after") >&2; }
# What the containers lost is the program's own Uninstall key and Run value.
own_items() { grep -e '\\Uninstall\\Tessera$' -e ": Tessera  *REG_SZ "; }
lost=$(comm -23 <(echo "$items_before") <(container_items) | grep -v -e '\\Uninstall\\Tessera$' -e ": Tessera  *REG_SZ ")
[ -z "$lost" ] || fail "a protected container lost what was not the program's: $lost"
[ "$(echo "$items_before" | own_items | wc -l)" = 2 ] || fail "the program's own container items were not seen before"
[ -z "$(containers_gone)" ] || fail "protected containers were deleted: $(containers_gone)"

[ "$(cd "$programs/TesseraBar" 2>/dev/null && find . -type f | sort)" = "$sibling_files" ] || fail "the sibling's files changed"
[ "$(cd "$appdata/TesseraBar" 2>/dev/null && find . -type f | sort)" = "$sibling_appdata" ] ||
    fail "the sibling's AppData folder changed"
for f in "${system_files[@]}"; do [ -f "$f" ] || fail "Common Files\\System lost ${f#$drive/}"; done
[ -f "$music/song.mp3" ] || fail "the user's Music folder lost its file"
[ -d "$profile/Documents" ] && [ -d "$profile/AppData/Roaming" ] || fail "a known folder went"
# The user's own programs folder (it held nothing but the updater) is a
# folder the deletion guard keeps: the scan no longer offers it, so the
# files page keeps no row and nothing is counted as protected.
[ ! -e "$user_programs/Tessera" ] || fail "the program's updater folder stays"
[ -d "$user_programs" ] || fail "the user's own programs folder was deleted"
[ -z "$kept_rows" ] || [ "$kept_rows" = 0 ] || fail "the files page kept '$kept_rows' rows, expected none"
case "$summary" in
"" | *"Protected, not deleted: 0."*) ;;
*) fail "the end summary counts a folder the scan should not have offered: '$summary'" ;;
esac

# 6. TesseraBar, now the vendor's only program: the vendor's folders join its
#    leftovers, and Common Files\System (whose name is inside "Contoso
#    Systems") is no folder of the vendor.
system_snapshot() {
    {
        wine reg query "$classes\\CLSID\\$ado_clsid" /s /reg:32
        wine reg query "$classes\\CLSID\\$oledb_clsid" /s /reg:32
        wine reg query "$classes\\ADODB.Connection" /s /reg:32
    } 2>&1 | tr -d '\r'
    (cd "$drive/Program Files (x86)/Common Files" && find System -print | sort)
    (cd "$drive/Program Files/Common Files" && find System -print | sort)
}
system_before=$(system_snapshot)
items_before=$(container_items)
wizard="Uninstalling TesseraBar"
rm -f "$bin/result.txt"
kaju_wine_start_gui 'C:\kajutest\wizard_driver.exe' TesseraBar 'C:\kajutest\result.txt'
driver_pid=$KAJU_GUI_PID
kaju_wintool wait "$wizard" 120 >/dev/null || { fail "no wizard for TesseraBar"; exit 1; }
e2e_wait_state "$wizard" 5245 enabled 120 || fail "TesseraBar: Scan never enabled"
kaju_wintool click "$wizard" Scan >/dev/null
e2e_delete_everything "$wizard" tesserabar
wait "$driver_pid"

own_leftovers_gone TesseraBar
[ "$(system_snapshot)" = "$system_before" ] ||
    { fail "Common Files\\System or its COM keys changed"; diff <(echo "$system_before") <(system_snapshot) >&2; }
lost=$(comm -23 <(echo "$items_before") <(container_items) | grep -v -e '\\Uninstall\\TesseraBar$' -e ": TesseraBar  *REG_SZ ")
[ -z "$lost" ] || fail "a protected container lost what was not TesseraBar's: $lost"
[ -z "$(containers_gone)" ] || fail "protected containers were deleted: $(containers_gone)"
# Nothing of Windows was offered, so nothing had to be refused.
[ -z "$summary" ] || fail "TesseraBar's uninstall refused or left items: '$summary'"
[ -z "$kept_rows" ] || fail "TesseraBar's files page kept $kept_rows rows"
[ -f "$music/song.mp3" ] || fail "the user's Music folder lost its file"

[ "$failed" = 0 ] && echo "vendor uninstall: all steps passed"
exit $failed
