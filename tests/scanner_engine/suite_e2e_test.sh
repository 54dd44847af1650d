#!/bin/bash
# Two programs of one vendor, installed under Wine by their NSIS installers:
# they share the vendor folder, the vendor's data folders, the vendor key and
# one word of their names. The first is uninstalled; its uninstaller leaves
# data, shortcuts, a %TEMP% file and SOFTWARE keys in both views behind. A
# scan of it in each mode and with each uninstaller build must report exactly
# the leftovers its rules cover, nothing of the other program, nor the shared
# vendor folders and key.
# Argument: win64 (default, a 64-bit Windows) or win32.
set -u
export KAJU_WINE_ARCH=${1:-win64}
source "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env scanner_suite || exit 1
here=$(cd "$(dirname "$0")" && pwd)
tools=$KAJU_BUILD/tests/scanner_engine
passed=0 failed=0

pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }
check() {   # name expected-file actual-file
    if diff -u "$2" "$3" >"$KAJU_TEST_OUT/$1.diff"; then pass "$1"; else fail "$1"; cat "$KAJU_TEST_OUT/$1.diff"; fi
}
# The test's wine server is persistent, so wait for the programs' effects.
wait_for() {   # seconds command...
    local n=$1; shift
    for ((i = 0; i < n * 4; i++)); do "$@" && return 0; sleep 0.25; done
    return 1
}
win_env() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
key_present() { wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme $1" /v DisplayName /reg:32 </dev/null >/dev/null 2>&1; }

for program in Widget Gadget; do
    makensis -V1 -DPROGRAM=$program -DOUTFILE="$WINEPREFIX/drive_c/Acme${program}Setup.exe" "$here/data/acme_suite.nsi" || exit 1
    timeout 120 wine "C:\\Acme${program}Setup.exe" </dev/null >/dev/null 2>&1
    if key_present $program; then pass "installed-$program"; else fail "installed-$program"; fi
done
cp "$tools/scanner_scan_tool.exe" "$tools/scanner_scan_tool_helper.exe" "$WINEPREFIX/drive_c/"

pf='C:\Program Files (x86)'
[ -d "$WINEPREFIX/drive_c/Program Files (x86)" ] || pf='C:\Program Files'
folder="$pf\\Acme\\Widget"
unix_folder="$WINEPREFIX/drive_c/${pf#C:\\}/Acme/Widget"
timeout 120 wine "$folder\\uninst.exe" /S </dev/null >/dev/null 2>&1
# The uninstaller goes on from a temporary copy of itself: wait for its end.
wait_for 60 test ! -e "$unix_folder/uninst.exe"
if wait_for 60 eval '! key_present Widget'; then pass uninstalled; else fail uninstalled; fi
key_present Gadget && pass survivor-installed || fail survivor-installed

appdata=$(win_env APPDATA) local=$(win_env LOCALAPPDATA) profile=$(win_env USERPROFILE) temp=$(win_env TEMP)
programdata=$(win_env ProgramData)
[ -n "$programdata" ] && [ "$programdata" != "%ProgramData%" ] || programdata=$(win_env ALLUSERSPROFILE)
desktop="$profile\\Desktop"
menu="$appdata\\Microsoft\\Windows\\Start Menu\\Programs"
pinned="$appdata\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\Taskbar"
hklm='REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE'
hkcu='REGISTRY\HKEY_CURRENT_USER\SOFTWARE'
lower() { tr 'A-Z' 'a-z' | sort; }
scan() {   # mode build is64: the scan tool's report, lowered and sorted
    local tool=scanner_scan_tool.exe
    [ "$2" = helper ] && tool=scanner_scan_tool_helper.exe
    timeout 300 wine "C:\\$tool" "$1" "Acme Widget" "Acme Widget" "$folder" "\"$folder\\uninst.exe\"" "$3" \
        </dev/null 2>/dev/null | tr -d '\r' | lower
}
