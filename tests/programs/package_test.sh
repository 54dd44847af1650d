#!/usr/bin/env bash
# The zip of the programs as installed (build/package/kaju-suite.zip): it
# holds every program and KajuUnin's language file, each program needs no DLL
# but the system's and those beside it, and from the unzipped folder under
# Wine KajuUnin opens its main window and shows the English language file
# (its language and translator in the options), and halwebapi calls the
# hpinpad.dll beside it.
#   package_test.sh kaju-suite.zip
set -uo pipefail
zip=$1
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env package || exit 1
failed=0 passed=0
check() { # description command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}

unzipped=$WINEPREFIX/drive_c/unzipped
mkdir -p "$unzipped"
(cd "$unzipped" && cmake -E tar xf "$zip") || { echo "FAIL: the zip cannot be unpacked" >&2; exit 1; }
suite=$unzipped/kaju-suite
expected='Kaju Uninstaller/KajuUnin.exe
Kaju Uninstaller/KajuUninHelper.exe
Kaju Uninstaller/lang/english.ini
halwebapi/halwebapi.exe
halwebapi/hpinpad.dll
qrdsobre/qrdsobre.exe'
found=$(cd "$suite" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
echo "the zip holds:"
sed 's/^/  /' <<<"$found"
check "the zip holds every program and the language file, nothing else" test "$found" = "$expected"

# Every DLL a program imports lies beside it or is the system's (Wine's
# 32-bit system folder of the prefix holds every system DLL it has).
system32=$WINEPREFIX/drive_c/windows/syswow64
has_file() { [ -n "$(find "$1" -maxdepth 1 -iname "$2" -print -quit 2>/dev/null)" ]; }
needs_nothing_else() { # program
    local dll missing=
    for dll in $(i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ { print $3 }'); do
        has_file "$(dirname "$1")" "$dll" || has_file "$system32" "$dll" || missing+=" $dll"
    done
    [ -z "$missing" ] || { echo "  $(basename "$1") needs$missing" >&2; return 1; }
}
while IFS= read -r file; do
    case $file in *.exe | *.dll) check "$file needs no DLL but the system's and those beside it" \
        needs_nothing_else "$suite/$file" ;; esac
done <<<"$expected"

# halwebapi loads hpinpad.dll from its own folder and calls it. It reads a
# request at a time, so each is written once the answer before it came.
fifo=$KAJU_TEST_AREA/requests.fifo replies=$KAJU_TEST_AREA/replies.txt
mkfifo "$fifo"
timeout 120 wine 'C:\unzipped\kaju-suite\halwebapi\halwebapi.exe' <"$fifo" >"$replies" 2>/dev/null &
host=$!
exec 3>"$fifo"
answered() { # count: that many answers came, or the host ended
    while [ "$(grep -c '^}' "$replies" 2>/dev/null)" -lt "$1" ] && kill -0 "$host" 2>/dev/null; do sleep 0.1; done
}
printf 'start hpinpad' >&3; answered 1
printf 'exec KPM_LibVersion {"params":[{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"int","dir":"out"}]}' >&3
answered 2
printf 'exit' >&3
wait "$host"
exec 3>&-
reply=$(tr -d '\r\n ' <"$replies")
echo "halwebapi: $reply"
check "halwebapi calls the hpinpad.dll beside it" grep -q '"dll":"hpinpad.dll","function":"KPM_LibVersion"' <<<"$reply"

# KajuUnin from the unzipped folder: its options show the language file's
# language and translator (both empty without the file), and its main window
# opens.
kaju_wine_use_desktop
unin='C:\unzipped\kaju-suite\Kaju Uninstaller\KajuUnin.exe'
kaju_wine_start_gui "$unin" /settings
if kaju_wintool wait Options 120 >/dev/null; then
    language=$(kaju_wintool text Options 12006) translator=$(kaju_wintool text Options 12023)
    echo "options: language '$language', translator '$translator'"
    check "the options show the English language file" test "$language" = English
    check "the options show its translator" test "$translator" = "ZN Kaju Group"
    kaju_wine_screenshot "$KAJU_TEST_OUT/package-options.png"
    kaju_wintool click Options Cancel >/dev/null
    wait "$KAJU_GUI_PID"
else
    check "KajuUnin /settings opens the options from the unzipped folder" false
fi
kaju_wine_start_gui "$unin"
if kaju_wintool wait "Kaju Uninstaller 2.5.0" 120 >/dev/null; then
    passed=$((passed + 1))
    kaju_wintool close "Kaju Uninstaller 2.5.0" >/dev/null
else
    check "KajuUnin opens its main window from the unzipped folder" false
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
