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

# The prefix's Desktop links to a host folder that may be gone: a real folder
# takes its place, so the installers can put their shortcuts there.
for link in "$WINEPREFIX"/drive_c/users/*/Desktop; do
    if [ -L "$link" ] && [ ! -d "$link" ]; then rm "$link" && mkdir "$link"; fi
done

# %TEMP% where Windows keeps it, in the local application data.
kaju_wine_set_reg 'HKCU\Environment' TEMP REG_EXPAND_SZ '%USERPROFILE%\AppData\Local\Temp'
kaju_wine_set_reg 'HKCU\Environment' TMP REG_EXPAND_SZ '%USERPROFILE%\AppData\Local\Temp'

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

[ "$temp" = "$local\\Temp" ] && pass temp-in-local-appdata || fail "temp-in-local-appdata ($temp)"

# Found files and folders per mode and build ("all": both builds), from the
# mode given up: 0 Safe, 1 Moderate, 2 Advanced.
paths_table() {
    cat <<TABLE
main   0 $folder\widget.log
main   1 $folder
helper 2 $folder
helper 2 $folder\widget.log
all    1 $appdata\Acme Widget
all    1 $appdata\Acme Widget\user.ini
all    1 $local\Acme\Widget
all    1 $local\Acme\Widget\cache.bin
all    1 $profile\AppData\LocalLow\Acme Widget
all    1 $programdata\Acme\Widget
all    1 $programdata\Acme\Widget\shared.dat
all    1 $menu\Acme Widget
all    1 $menu\Acme Widget\Acme Widget.lnk
all    1 $desktop\Acme Widget.lnk
helper 1 $pinned\Acme Widget.lnk
helper 2 $temp\Acme Widget_setup.log
TABLE
}
expected_paths() {   # mode build
    paths_table | while read -r build from path; do
        if [ "$from" -le "$1" ] && { [ "$build" = all ] || [ "$build" = "$2" ]; }; then echo "PATH $path"; fi
    done | lower
}
# Keys under SOFTWARE that Safe and Moderate mode find, per view of the scan.
# (Advanced mode leaves them to the software-areas stage.) Where the install
# folder is a program folder (KajuUnin from Moderate on), the classes stage
# also finds the file type the program registered and Explorer's choice for it.
expected_keys() {   # is64 build mode
    local v=v1 wow= types=
    if [ "$1" = 1 ]; then
        v=v2
        wow="KEY $hklm\\WOW6432Node\\Acme Widget v2
KEY $hklm\\WOW6432Node\\Acme\\Widget v2"
    fi
    if [ "$2" = main ] && [ "$3" -ge 1 ]; then
        types="KEY $hkcu\\Classes\\.acmewidget $v
KEY $hkcu\\Classes\\AcmeWidget.Document $v
KEY $hkcu\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.acmewidget $v"
    fi
    printf '%s\n' "KEY $hkcu\\Acme\\Widget $v" "KEY $hklm\\Acme Widget $v" "KEY $hklm\\Acme\\Widget $v" ${wow:+"$wow"} \
        ${types:+"$types"} | lower
}

views=0
[ "$KAJU_WINE_ARCH" = win64 ] && views="0 1"
for mode in 0 1 2; do
    for build in helper main; do
        for is64 in $views; do
            name="mode$mode-$build-view$is64"
            scan $mode $build $is64 >"$KAJU_TEST_OUT/$name.actual"
            grep '^path ' "$KAJU_TEST_OUT/$name.actual" >"$KAJU_TEST_OUT/$name.paths"
            expected_paths $mode $build >"$KAJU_TEST_OUT/$name.paths.expected"
            check "$name-paths" "$KAJU_TEST_OUT/$name.paths.expected" "$KAJU_TEST_OUT/$name.paths"
            if [ $mode -lt 2 ]; then
                grep '^key ' "$KAJU_TEST_OUT/$name.actual" >"$KAJU_TEST_OUT/$name.keys"
                expected_keys $is64 $build $mode >"$KAJU_TEST_OUT/$name.keys.expected"
                check "$name-keys" "$KAJU_TEST_OUT/$name.keys.expected" "$KAJU_TEST_OUT/$name.keys"
            fi
            # Nothing of the other program, nor the vendor's shared folders and keys.
            if grep -i -e 'gadget' -e '\\acme$' -e '\\acme v[0-9]$' "$KAJU_TEST_OUT/$name.actual"; then
                fail "$name-survivor-untouched"
            else
                pass "$name-survivor-untouched"
            fi
        done
    done
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
