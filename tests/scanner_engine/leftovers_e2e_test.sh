#!/bin/bash
# A real program installed and uninstalled under Wine by its NSIS installer,
# whose uninstaller leaves notes behind; then a Safe-mode scan with each
# uninstaller build must report exactly the leftovers that its rules cover,
# and nothing of Wine's own registry.
# Argument: win64 (default, a 64-bit Windows) or win32.
set -u
export KAJU_WINE_ARCH=${1:-win64}
source "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env scanner_leftovers || exit 1
here=$(cd "$(dirname "$0")" && pwd)
tools=$KAJU_BUILD/tests/scanner_engine
passed=0 failed=0

check() {   # name expected-file actual-file
    if diff -u "$2" "$3" >"$KAJU_TEST_OUT/$1.diff"; then
        echo "PASS $1"; passed=$((passed + 1))
    else
        echo "FAIL $1"; cat "$KAJU_TEST_OUT/$1.diff"; failed=$((failed + 1))
    fi
}

makensis -V1 -DOUTFILE="$WINEPREFIX/drive_c/AcmeSetup.exe" "$here/data/acme_leftovers.nsi" || exit 1
cp "$tools/scanner_scan_tool.exe" "$tools/scanner_scan_tool_helper.exe" "$WINEPREFIX/drive_c/"
# The test's wine server is persistent, so wait for the programs' effects.
wait_for() {   # seconds command...
    local n=$1; shift
    for ((i = 0; i < n * 4; i++)); do "$@" && return 0; sleep 0.25; done
    return 1
}
timeout 120 wine 'C:\AcmeSetup.exe' </dev/null >/dev/null 2>&1
pf='C:\Program Files (x86)'
[ -d "$WINEPREFIX/drive_c/Program Files (x86)" ] || pf='C:\Program Files'
folder="$pf\\Acme Widget"
uninstaller="$folder\\uninst.exe"
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\AcmeWidget' /v DisplayName \
        </dev/null >/dev/null 2>&1; then
    echo "PASS installed"; passed=$((passed + 1))
else
    echo "FAIL installed"; failed=$((failed + 1))
fi
timeout 120 wine "$uninstaller" /S </dev/null >/dev/null 2>&1
# The uninstaller goes on from a temporary copy of itself: wait for its end.
unix_folder="$WINEPREFIX/drive_c/${pf#C:\\}/Acme Widget"
wait_for 60 test ! -e "$unix_folder/uninst.exe"
uninstall_key_present() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\AcmeWidget' /v DisplayName \
        </dev/null >/dev/null 2>&1
}
# The uninstaller removes its key after its files; wait for that too.
if ! wait_for 60 eval '! uninstall_key_present'; then
    echo "FAIL uninstalled"; failed=$((failed + 1))
else
    echo "PASS uninstalled"; passed=$((passed + 1))
fi

hklm='REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion'
hkcu='REGISTRY\HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion'
lower() { tr 'A-Z' 'a-z' | sort; }
scan() {   # mode build: the scan tool's report, lowered and sorted
    local tool=scanner_scan_tool.exe
    [ "$2" = helper ] && tool=scanner_scan_tool_helper.exe
    timeout 120 wine "C:\\$tool" "$1" "Acme Widget" AcmeWidget "$folder" "\"$uninstaller\"" 0 </dev/null 2>/dev/null \
        | tr -d '\r' | lower
}

# KajuUninHelper, Safe mode: the program's folder is not yet a program folder,
# so only what carries its names is found: its Uninstall entry, its Run value
# and its keys under SOFTWARE (the 32-bit view, as the program is 32-bit).
printf '%s\n' \
    "KEY REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Acme Widget v1" \
    "KEY REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme Widget v1" \
    "KEY $hklm\\Uninstall\\AcmeWidget v1" \
    "VAL $hkcu\\Run : Acme Widget Tray v1" | lower >"$KAJU_TEST_OUT/helper.expected"
# KajuUnin, Safe mode: the install folder is a program folder in every mode,
# so notes that point into it are found too, and the folder's content is listed.
printf '%s\n' \
    "KEY REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Acme Widget v1" \
    "KEY REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme Widget v1" \
    "KEY $hklm\\Uninstall\\AcmeWidget v1" \
    "KEY $hklm\\App Paths\\acmewidget.exe v1" \
    "VAL $hkcu\\Run : Acme Widget Tray v1" \
    "VAL $hklm\\Run : AcmeUpdater v1" \
    "VAL $hklm\\SharedDLLs : $folder\\acme.dll v1" \
    "PATH $folder\\settings.ini" | lower >"$KAJU_TEST_OUT/main.expected"

for build in helper main; do
    scan 0 $build >"$KAJU_TEST_OUT/$build.actual"
    check "safe-mode-$build" "$KAJU_TEST_OUT/$build.expected" "$KAJU_TEST_OUT/$build.actual"
done

# Advanced mode, both builds: the install folder is a program folder, so the
# notes that point into it are found, and the file-system stage offers the
# folder with its content; the software-areas stage finds its keys under
# SOFTWARE.
{
    grep -v -e '^path ' "$KAJU_TEST_OUT/main.expected"
    printf '%s\n' "PATH $folder" "PATH $folder\\settings.ini" | lower
} | sort >"$KAJU_TEST_OUT/advanced.expected"
for build in helper main; do
    scan 2 $build >"$KAJU_TEST_OUT/advanced-$build.actual"
    check "advanced-mode-$build" "$KAJU_TEST_OUT/advanced.expected" "$KAJU_TEST_OUT/advanced-$build.actual"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
