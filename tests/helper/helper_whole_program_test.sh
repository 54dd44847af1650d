#!/usr/bin/env bash
# KajuUninHelper as one program, end to end, in a prefix of its own: a test
# build of the whole program (the process-detector stand-in in place of the
# driver) and the real KajuUnin in the product's folder; a program installed
# by its real NSIS installer, whose uninstall command carries arguments; the
# uninstall started the way the shell starts it (Wine's Add/Remove Programs
# runs the registered command). The helper must recognise the uninstaller,
# scan once it has ended and show its notification; Clean must start the real
# KajuUnin with "/leftovers", which shows the found leftovers on its pages
# (a Run value, a settings folder and file, in the user's spelling), deletes
# them there and leaves none of the hand-over files named on its command line
# behind. Screenshots of the notification and of each page, each looked at:
# the Clean button in its hover colour, every listed leftover drawn on its
# page and nothing below the last one.
#   helper_whole_program_test.sh KajuUninHelper.exe KajuUnin.exe english.ini shots-folder
set -uo pipefail
helper_exe=$1 kajuunin=$2 english=$3 shots=$4
. "$KAJU_HARNESS/wine-env.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env helper_whole_program || exit 1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$shots"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
settings='HKCU\Software\ZN Kaju Group\Kaju Uninstaller'
probe=$WINEPREFIX/drive_c/probe
mkdir -p "$probe"

# Waits until the command succeeds, looking again every quarter second.
wait_for() {   # seconds command...
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.25
    done
}
shot() {   # name
    kaju_wine_screenshot "$shots/helper-program-$1.png" && echo "screenshot: $shots/helper-program-$1.png" ||
        fail "no screenshot $1"
}
text_of() { kaju_wintool text "$1" "$2"; }
# What a screenshot shows inside a screen rectangle ("left top right bottom"):
# the number of its colours, and the colour of one pixel.
colours_in() {   # shot.png rect
    local l t r b
    read -r l t r b <<<"$2"
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage -format %k info:
}
pixel_at() {     # shot.png x y
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}
# The screenshot of a page shows each listed item (text drawn in its row) and
# nothing below the last one (the control's background alone).
#   page_shows shot.png control-rect "items lines (left top right bottom ...)"
page_shows() {
    local shot=$1 control=$2 items=$3 l t r b rest lowest=0 cl ct cr cb n
    while read -r l t r b rest; do
        [ -n "$l" ] && [ "$r" -gt "$l" ] || continue   # none, or inside a closed branch
        n=$(colours_in "$shot" "$l $t $r $b")
        [ "$n" -gt 2 ] || fail "$(basename "$shot"): the row of '$rest' shows $n colours (not drawn)"
        [ "$b" -gt "$lowest" ] && lowest=$b
    done <<<"$items"
    read -r cl ct cr cb <<<"$control"
    n=$(colours_in "$shot" "$((cl + 3)) $((lowest + 2)) $((cr - 20)) $((cb - 3))")
    [ "$n" = 1 ] || fail "$(basename "$shot"): $n colours below the last listed item"
}
# KajuUnin asks before it deletes: the user says yes.
confirm_delete() {
    kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null && kaju_wintool click "Kaju Uninstaller" "&Yes" >/dev/null
}
has_state() { kaju_wintool state "$1" "$2" 2>/dev/null | grep -qw "$3"; }   # title id word

# The program: its uninstaller waits for the go-ahead file before it removes
# anything, so that the helper recognises it while its Uninstall key is there.
arguments='/mode=full /log=none'
makensis -V1 -DOUTFILE="$WINEPREFIX/drive_c/KajuE2ESetup.exe" -DGO_FILE='C:\probe\go' \
    "-DUNINSTALL_ARGS=$arguments" -DKEEP_SETTINGS "$here/data/e2e_app.nsi" || exit 1
timeout 180 wine 'C:\KajuE2ESetup.exe' </dev/null >/dev/null 2>&1
command=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KajuE2EApp' /v UninstallString \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
case $command in
    *"uninst.exe\" $arguments") echo "installed; uninstall command: $command" ;;
    *) echo "FAIL: the program did not install (uninstall command '$command')" >&2; exit 1 ;;
esac

# The product's folder: the helper starts the KajuUnin beside it.
program="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
mkdir -p "$program/lang"
cp "$helper_exe" "$kajuunin" "$program/"
cp "$english" "$program/lang/"
# The feed comes from a loopback port where nothing listens (never the
# network); the helper logs what it recognises; KajuUnin shows its
# confirmation, makes no restore point, offers every found item ticked and
# deletes for good (not into the bin).
wine reg add 'HKLM\Software\ZN Kaju Group\Kaju Uninstaller\Helper' /v 'Feed Server' /t REG_SZ /d 127.0.0.1:9 \
    /reg:32 /f </dev/null >/dev/null 2>&1 || fail "the feed server setting was not written"
kaju_wine_set_reg "$settings\\General" "Log Level" REG_DWORD 3
kaju_wine_set_reg "$settings\\General" "Skip Info" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller" "Create System Restore Pont" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller" "DelToBin" REG_DWORD 0
kaju_wine_set_reg "$settings\\Uninstaller" "Select leftovers by default" REG_DWORD 1
kaju_wine_use_desktop || exit 1

helper_log() { cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/ZN\ Kaju\ Group/Kaju\ Uninstaller/logFile.znlog 2>/dev/null; }
handover_files() { find "$WINEPREFIX/drive_c/users" -iname 'kjp*.tmp' 2>/dev/null; }

KAJU_HELPER_WATCHING='C:\probe\watching' kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUninHelper.exe'
helper=$KAJU_GUI_PID
if ! wait_for 180 test -e "$probe/watching"; then
    echo "FAIL: the helper never watched the process list" >&2
    helper_log >&2
    exit 1
fi

# The uninstall as the shell starts it: the registered command line.
wine uninstaller --remove KajuE2EApp </dev/null >/dev/null 2>&1 &
if ! wait_for 180 eval 'helper_log | grep -q "Uninstaller of Kaju E2E App recognised"'; then
    echo "FAIL: the helper did not recognise the uninstaller; its log:" >&2
    helper_log >&2
    exit 1
fi
: >"$probe/go"
wait_for 180 eval '! wine reg query "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KajuE2EApp" \
    </dev/null >/dev/null 2>&1' || fail "the uninstaller did not end"

# The notification comes once the uninstall has ended and the scan has found
# the leftovers, and only to a user at the machine: the pointer moves while
# the test waits for it.
title="Uninstall leftovers detected"
user_at_machine_sees() {
    xdotool mousemove_relative -- 1 1 >/dev/null 2>&1
    xdotool mousemove_relative -- -1 -1 >/dev/null 2>&1
    kaju_wintool wait "$title" 1 >/dev/null
}
if ! wait_for 600 user_at_machine_sees; then
    echo "FAIL: no notification; the helper's log:" >&2
    helper_log >&2
    exit 1
fi
# The window slides in from the taskbar's edge and closes by itself after a
# while unless the pointer is on it. Like a user, the test puts the pointer
# on Clean once the window stands, and clicks it there.
rect_of() { kaju_wintool rect "$title" 1115; }
stands() {
    local first second
    first=$(rect_of) && second=$(rect_of) && [ -n "$first" ] && [ "$first" = "$second" ] && clean_rect=$first
}
clean_rect=
wait_for 60 stands || { echo "FAIL: the notification shows no Clean button that stands still" >&2; exit 1; }
read -r l t r b <<<"$clean_rect"
desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" | head -n 1)
[ -n "$desktop" ] || { echo "FAIL: no Wine desktop window" >&2; exit 1; }
xdotool mousemove --window "$desktop" $(((l + r) / 2)) $(((t + b) / 2))
[ -z "$(handover_files)" ] || fail "hand-over files before Clean: $(handover_files)"
shot notification
kaju_wintool text "$title" 1115 | grep -qx Clean || fail "the button reads '$(kaju_wintool text "$title" 1115)'"
# The screenshot: the window drawn, and Clean under the pointer in its hover
# colour (a button that never shows its hover state keeps 52,140,213).
picture=$shots/helper-program-notification.png
window=$(kaju_wintool rect "$title" 0)
[ "$(colours_in "$picture" "$window")" -gt 16 ] || fail "the notification's screenshot shows no drawn window"
hover=$(pixel_at "$picture" $((l + 3)) $(((t + b) / 2)))
[ "$hover" = 72,160,233 ] || fail "Clean under the pointer shows $hover, not its hover colour 72,160,233"
xdotool mousemove --window "$desktop" $(((l + r) / 2)) $(((t + b) / 2)) click 1

# KajuUnin "/leftovers": started by the helper with the three hand-over
# files, which are there while it asks; then the registry and file pages with
# what the helper found; Delete on each page removes it.
kaju_wintool wait "Kaju Uninstaller" 180 >/dev/null || { fail "KajuUnin showed no confirmation"; exit 1; }
command_line=$(kaju_wintool cmdline "Kaju Uninstaller")
echo "KajuUnin's command line: $command_line"
case ${command_line,,} in   # the helper may spell the program's path in lower case
    *'\kajuunin.exe" /leftovers "'*) ;;
    *) fail "KajuUnin was not started with /leftovers" ;;
esac
mapfile -t handed < <(sed 's/.*\/leftovers //' <<<"$command_line" | grep -o '"[^"]*"' | tr -d '"')
[ "${#handed[@]}" = 3 ] || fail "KajuUnin was given ${#handed[@]} files, not the three hand-over files"
handed_unix=()
for file in "${handed[@]}"; do
    case ${file##*\\} in
        [kK][jJ][pP]*.[tT][mM][pP]) ;;
        *) fail "a file given to KajuUnin is no hand-over file: $file" ;;
    esac
    unix=$(kaju_unix_path "$file")
    handed_unix+=("$unix")
    [ -f "$unix" ] || fail "the hand-over file $file is not there while KajuUnin asks"
done
shot confirmation
kaju_wintool click "Kaju Uninstaller" Continue >/dev/null
pages="Uninstalling Kaju E2E App"
wait_for 180 has_state "$pages" 5235 visible || { fail "KajuUnin shows no registry page"; exit 1; }
wait_for 60 has_state "$pages" 5245 enabled || fail "Next disabled on the registry page"
values=$(text_of "$pages" 5237)
echo "registry page: keys $(text_of "$pages" 5235), values $values"
[ "$values" = 1 ] || fail "the Run value left behind is not on the registry page (values '$values')"
tree_items=$(kaju_wintool items "$pages" 5129)
echo "registry tree:"
sed 's/^/  /' <<<"$tree_items"
grep -q '^[0-9-]* [0-9-]* [0-9-]* [0-9-]* *Kaju E2E App Tray - "C:\\Program Files (x86)\\Kaju E2E App\\e2eapp.exe" /tray$' \
    <<<"$tree_items" || fail "the registry page does not show the Run value 'Kaju E2E App Tray' with its command"
shot registry-page
page_shows "$shots/helper-program-registry-page.png" "$(kaju_wintool rect "$pages" 5129)" "$tree_items"
run_value_there() {
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Kaju E2E App Tray' \
        </dev/null >/dev/null 2>&1
}
run_value_there || fail "the Run value was gone before Delete"
kaju_wintool click "$pages" Delete >/dev/null
confirm_delete || fail "no question before the registry items were deleted"
wait_for 60 eval '! run_value_there' || fail "Delete left the Run value"
kaju_wintool click "$pages" "Next>>" >/dev/null
wait_for 60 has_state "$pages" 5239 visible || fail "KajuUnin shows no files page"
wait_for 60 has_state "$pages" 5245 enabled || fail "Finish disabled on the files page"
folders=$(text_of "$pages" 5239) files=$(text_of "$pages" 5241)
echo "files page: folders $folders, files $files"
[ "$folders" = 1 ] && [ "$files" = 1 ] ||
    fail "the settings folder and file left behind are not on the files page (folders '$folders', files '$files')"
grid_items=$(kaju_wintool items "$pages" 5133)
echo "files grid:"
sed 's/^/  /' <<<"$grid_items"
# The paths as the user's folders spell them (not folded to lower case).
shown_path() {   # path: some row's first cell ends with \path
    local row
    while IFS= read -r row; do
        [[ $row == *"\\$1" ]] && return 0
    done < <(cut -f1 <<<"$grid_items")
    return 1
}
for path in 'AppData\Roaming\Kaju E2E App' 'AppData\Roaming\Kaju E2E App\settings.ini'; do
    shown_path "$path" || fail "the files page does not show ...\\$path"
done
[ "$(grep -c . <<<"$grid_items")" = 2 ] || fail "the files page lists $(grep -c . <<<"$grid_items") rows, not 2"
shot files-page
page_shows "$shots/helper-program-files-page.png" "$(kaju_wintool rect "$pages" 5133)" "$grid_items"
settings_file=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Kaju E2E App/settings.ini' | head -n 1)
[ -n "$settings_file" ] || fail "the settings file was gone before Delete"
kaju_wintool click "$pages" Delete >/dev/null
confirm_delete || fail "no question before the files were deleted"
wait_for 60 test ! -e "$settings_file" || fail "Delete left the settings file"
kaju_wintool click "$pages" Finish >/dev/null
wait_for 60 eval '! kaju_wintool wait "$pages" 0 >/dev/null 2>&1' || fail "Finish did not end the wizard"
for unix in "${handed_unix[@]}"; do
    [ ! -e "$unix" ] || fail "the hand-over file $unix stayed behind"
done
left=$(handover_files)
[ -z "$left" ] || fail "hand-over files left behind: $left"
kill -0 "$helper" 2>/dev/null || fail "the helper ended"

echo "$([ "$failed" = 0 ] && echo passed || echo failed)"
exit "$failed"
