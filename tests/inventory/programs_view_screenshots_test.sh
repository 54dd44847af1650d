#!/usr/bin/env bash
# KajuUnin over installed NSIS and Windows Installer programs: the
# installed-programs view in Details, Icons and List, one screenshot each;
# a program picked with the mouse and the keyboard shows its details in the
# description bar, read from the window and looked at in its screenshot.
#   programs_view_screenshots_test.sh KajuUnin.exe fixtures-folder shots-folder
set -uo pipefail
exe=$1 sources=$2 shots=$3
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/install_view_fixtures.sh"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env programs_view_shots || exit 1
cd "$KAJU_TEST_AREA" || exit 1
install_view_fixtures "$sources"
[ "$failed" -eq 0 ] || exit 1

folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
title="Kaju Uninstaller 2.5.0"
mkdir -p "$shots" "$folder/lang"
cp "$exe" "$folder/"
kaju_wine_use_desktop
kaju_wine_start_gui 'C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
kaju_wintool wait "$title" 60 >/dev/null || { echo "FAIL: no main window" >&2; exit 1; }
check() {   # description, then a command that must succeed
    local what=$1; shift
    "$@" || { echo "FAIL: $what" >&2; failed=1; }
}
is() {      # expected, then a wintool command whose output it must be
    local expected=$1 got; shift
    got=$(kaju_wintool "$@")
    [ "$got" = "$expected" ] || { echo "  wintool $*: '$got', expected '$expected'" >&2; return 1; }
}
wait_is() { # expected seconds, then a wintool command
    local expected=$1 end=$((SECONDS + $2)); shift 2
    until [ "$(kaju_wintool "$@")" = "$expected" ]; do
        [ "$SECONDS" -lt "$end" ] || { is "$expected" "$@"; return 1; }
        sleep 0.5
    done
}
shot() {    # name
    if kaju_wine_screenshot "$shots/KajuUnin-Programs-$1.png"; then
        echo "screenshot: $shots/KajuUnin-Programs-$1.png"
    else
        echo "FAIL: no screenshot of $1" >&2
        failed=1
    fi
}
drawn() {   # what shot.png control-id
    local rect
    rect=$(kaju_wintool rect "$title" "$3") || { echo "  $1: no control $3" >&2; return 1; }
    kaju_shot_drawn "$1" "$2" "$rect" 2
}
# The program's icon in the caption: our cashew's orange in the square at
# the window's top left (the system's default icon has none).
caption_icon_is_ours() { # shot.png
    local l t n
    read -r l t _ _ <<<"$(kaju_wintool rect "$title" 0)"
    [ -n "${t:-}" ] || return 1
    n=$(kaju_shot_cashew_pixels "$1" "$((l + 2)) $((t + 2)) $((l + 28)) $((t + 26))")
    [ "${n:-0}" -ge 6 ] || { echo "  ${n:-0} orange pixels in the caption's icon" >&2; return 1; }
}
# A button of the main toolbar lies wholly inside the bar and the window.
inside_toolbar() { # command
    local bl bt br bb tl tt tr tb
    read -r bl bt br bb <<<"$(kaju_wintool tbutton "$title" 59392 "$1")"
    read -r tl tt tr tb <<<"$(kaju_wintool rect "$title" 59392)"
    [ -n "${bl:-}" ] && [ -n "${tl:-}" ] && [ "$bl" -ge "$tl" ] && [ "$br" -le "$tr" ] ||
        { echo "  button $1 at $bl..$br, the toolbar $tl..$tr" >&2; return 1; }
}
inside() {  # inner-id outer-id: the inner control lies within the outer one
    local il it ir ib ol ot or ob
    read -r il it ir ib <<<"$(kaju_wintool rect "$title" "$1")"
    read -r ol ot or ob <<<"$(kaju_wintool rect "$title" "$2")"
    [ -n "$il" ] && [ -n "$ol" ] && [ "$il" -ge "$ol" ] && [ "$ir" -le "$or" ] && [ "$it" -ge "$ot" ] &&
        [ "$ib" -le "$ob" ] || { echo "  $1 at $il $it $ir $ib is not inside $2 at $ol $ot $or $ob" >&2; return 1; }
}

grid=5028 bar=10200 description=10231 detailsIcon=10203 version=10211 company=10205 update=10215
for view in Details:5032 Icons:5030 List:5031; do
    name=${view%%:*}
    kaju_wintool command "$title" "${view#*:}" >/dev/null || { echo "FAIL: $name command not sent" >&2; failed=1; }
    shot "$name"
    [ "$name" = Details ] || continue
    details=$shots/KajuUnin-Programs-Details.png
    check "the caption shows the program's icon" caption_icon_is_ours "$details"
    check "Upgrade to Pro lies inside the toolbar" inside_toolbar 11147
    check "the grid's headers are not cut" kaju_columns_fit "$title" "$grid"
    check "nothing selected: the bar is the description panel" is "Description Panel" text "$title" "$bar"
    # The user clicks the first row (sorted by name) and goes two rows down:
    # Kaju View NSIS, whose details fill the description bar.
    desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)
    read -r gl gt gr gb <<<"$(kaju_wintool rect "$title" "$grid")"
    if [ -n "$desktop" ] && [ -n "${gl:-}" ]; then
        xdotool mousemove --window "$desktop" $((gl + 200)) $((gt + 40)) click 1
        check "a click selects the first program" wait_is "Kaju Fixture MSI Details" 30 text "$title" "$bar"
        xdotool key Down Down
        check "the bar is titled by the program picked" wait_is "Kaju View NSIS Details" 30 text "$title" "$bar"
    else
        echo "FAIL: no Wine desktop or no grid to click" >&2
        failed=1
    fi
    check "the keyboard focus stays in the list" is "$grid" focus "$title"
    check "the details show the version" is "2.5.1" text "$title" "$version"
    check "the details show the company" is "Kaju Fixtures Ltd" text "$title" "$company"
    check "the update link is shown" is "enabled visible unchecked" state "$title" "$update"
    check "the description is behind the details" is "enabled hidden unchecked" state "$title" "$description"
    check "the version lies in the description bar" inside "$version" "$bar"
    shot Details-selected
    selected=$shots/KajuUnin-Programs-Details-selected.png
    check "the program's icon is drawn in the details" drawn "icon" "$selected" "$detailsIcon"
    check "the version is drawn in the details" drawn "version" "$selected" "$version"
    check "the update link is drawn in the details" drawn "update link" "$selected" "$update"
done
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
