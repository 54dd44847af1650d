#!/usr/bin/env bash
# KajuUnin's start-up under Wine: the one-job "/continue" start writes the
# launch counter and the language values and ends with 0; a normal start
# shows the main frame and counts itself; a second interactive start shows
# "Kaju Uninstaller is already running!" and ends; closing writes the date.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env kajuunin_startup || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
winexe='C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
general='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\General'
mkdir -p "$shots" "$folder/lang"
cp "$exe" "$folder/"
passed=0 failed=0
check() {   # description, then a command that must succeed
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}
value() {   # name -> data of a General value, empty when missing
    wine reg query "$general" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
        awk -F '    ' -v n="$1" '$2 == n { print $4 }'
}
is() { [ "$(value "$1")" = "$2" ] || { echo "  $1 is '$(value "$1")', expected '$2'" >&2; return 1; }; }
missing() { [ -z "$(value "$1")" ]; }
present() { [ -n "$(value "$1")" ]; }
ends_within() {   # pid, quarter seconds
    local i
    for ((i = 0; i < $2; i++)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.25
    done
    return 1
}

# One-job start: counted, language values stored, exit code 0, no window.
wine "$winexe" /continue </dev/null >/dev/null 2>&1
check "/continue exits with 0" [ $? -eq 0 ]
check "first start: SC = 1" is SC 0x1
check "language file defaults to english.ini" is "Language file" english.ini
check "no WebLang in the file: ENG" is WebLang ENG
check "/continue opens no main window" missing "Times Started SLA"

# The language file's web-language code is stored.
printf '[Texts]\r\n16112=Kaju Uninstaller ist bereits gestartet!\r\n[Language]\r\nWebLang=DEU\r\n' > "$folder/lang/german.ini"
kaju_wine_set_reg "$general" "Language file" REG_SZ german.ini
wine "$winexe" /CONTINUE </dev/null >/dev/null 2>&1   # the parse ignores case
check "second start: SC = 2" is SC 0x2
check "WebLang from the language file" is WebLang DEU
kaju_wine_set_reg "$general" "Language file" REG_SZ english.ini

# "/continue" and "/update" are one-job starts: counted, no main window
# ("/settings" has its own test; the update dialog has its own test, here
# the feed cannot be reached and "/update" ends quietly).
kaju_wine_set_reg "$general" "Update Feed URL" REG_SZ "http://127.0.0.1:9/update.xml"
for job in /continue /update; do
    wine "$winexe" "$job" </dev/null >/dev/null 2>&1
    check "$job ends without opening the main window" missing "Times Started SLA"
done
check "one-job starts are counted: SC = 4" is SC 0x4

# Normal start: the main frame with its toolbar, tab and status bar.
kaju_wine_use_desktop
kaju_wine_start_gui "$winexe"
first=$KAJU_GUI_PID
if out=$(kaju_wintool wait "Kaju Uninstaller 2.5.0" 30); then
    echo "main window: $out"
    kaju_wine_screenshot "$shots/KajuUnin-startup.png" && echo "screenshot: $shots/KajuUnin-startup.png"
    passed=$((passed + 1))
else
    echo "FAIL: no main window" >&2
    failed=$((failed + 1))
fi
check "normal start: Times Started SLA = 1" is "Times Started SLA" 0x1
check "normal start: Last Started Date" present "Last Started Date"
check "normal start: SC = 5" is SC 0x5

# A second interactive start while the first runs: the box, then it ends.
kaju_wine_start_gui "$winexe"
second=$KAJU_GUI_PID
answered=1
for _ in $(seq 1 10); do
    # The box and the main window share the caption; the box is on top.
    # (Each try waits up to 20 s for a window of that caption.)
    if kaju_wintool click "Kaju Uninstaller" OK >/dev/null; then answered=0; break; fi
    sleep 0.5
done
check "second start shows its box (answered with OK)" [ $answered -eq 0 ]
check "second start ends after the box" ends_within "$second" 40
check "second start is not counted" is SC 0x5
check "the first instance still runs" kill -0 "$first"

# A one-job switch passes the single-instance test.
wine "$winexe" /continue </dev/null >/dev/null 2>&1
check "/continue while running exits with 0" [ $? -eq 0 ]
check "/continue while running is counted" is SC 0x6

# Closing the main window ends the program and stores the closing date.
kaju_wintool close "Kaju Uninstaller 2.5.0" >/dev/null
check "closing the main window ends the program" ends_within "$first" 60
check "Last Closed Date written" present "Last Closed Date"

# "/leftovers" with an empty program record: the box, no deletion, exit.
handover="$WINEPREFIX/drive_c/Temp Dir"
mkdir -p "$handover"
: > "$handover/a.tmp"
: > "$handover/b.tmp"
: > "$handover/c.tmp"
kaju_wine_start_gui "$winexe" /leftovers 'C:\Temp Dir\a.tmp' 'C:\Temp Dir\b.tmp' 'C:\Temp Dir\c.tmp'
job=$KAJU_GUI_PID
check "empty record: its box is shown (answered with OK)" kaju_wintool click Error OK
check "empty record: the job ends" ends_within "$job" 40
check "empty record: the hand-over files stay" test -e "$handover/a.tmp" -a -e "$handover/c.tmp"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
