#!/usr/bin/env bash
# KajuUnin over installed NSIS and Windows Installer programs: the
# installed-programs view in Details, Icons and List, one screenshot each;
# a program picked with the mouse and the keyboard shows its details in the
# description bar, read from the window and looked at in its screenshot. The
# view's own pictures (its tab, the search row, "Like us") and its status
# links are looked at too, and a search typed and cleared with the mouse.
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

# The view's pictures, each told by a colour of its own; its status links,
# drawn by the status bar's owner, in the link colour.
statusBar=59393 tabStrip=59649
icon_shown() {   # what shot.png control-id colour least
    local rect
    rect=$(kaju_wintool rect "$title" "$3") || { echo "  $1: no control $3" >&2; return 1; }
    kaju_shot_shows_colour "$1" "$2" "$rect" "$4" "$5"
}
part() {         # n: "left top right bottom text" of status part n
    kaju_wintool parts "$title" "$statusBar" | sed -n "$(($1 + 1))p"
}
link_part() {    # shot.png n
    local l t r b text
    read -r l t r b text <<<"$(part "$2")"
    [ "$text" = "(drawn by its owner)" ] || { echo "  part $2 is plain text: '$text'" >&2; return 1; }
    kaju_shot_shows_colour "status part $2" "$1" "$l $t $r $b" 'rgb(0,0,200)' 20 12
}
like_icon() {    # shot.png: the thumb at the left of part 2
    local l t r b
    read -r l t r b _ <<<"$(part 2)"
    kaju_shot_shows_colour "the Like us icon" "$1" "$l $t $((l + 40)) $b" 'rgb(50,90,170)' 20 10
}
tab_icon() {     # shot.png: the first tab's image, drawn
    local l t r b image
    read -r l t r b image <<<"$(kaju_wintool tab "$title" "$tabStrip" 0)"
    [ "${image:--1}" -ge 0 ] || { echo "  the tab has no image" >&2; return 1; }
    kaju_shot_shows_colour "the tab's icon" "$1" "$l $t $r $b" 'rgb(240,160,50)' 3 10
}
no_vertical_scroll() { # control-id
    local style
    style=$(kaju_wintool style "$title" "$1") || { echo "  no control $1" >&2; return 1; }
    [ $((0x$style & 0x00200000)) -eq 0 ] || { echo "  control $1 has a vertical scroll bar (style $style)" >&2; return 1; }
}
click_on() {     # control-id: a mouse click in its middle
    local l t r b
    read -r l t r b <<<"$(kaju_wintool rect "$title" "$1")"
    [ -n "${b:-}" ] && [ -n "$desktop" ] || { echo "  no control $1 or no desktop to click" >&2; return 1; }
    xdotool mousemove --window "$desktop" $(((l + r) / 2)) $(((t + b) / 2)) click 1
}
desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)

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
    check "the view's tab shows its icon" tab_icon "$details"
    check "the search box shows its icon" icon_shown "search icon" "$details" 5230 'rgb(40,100,180)' 8
    check "the status bar counts the programs" eval '[ "$(part 0 | cut -d" " -f5-)" = "Installations: 4" ]'
    check "the app link pane is drawn as a link" link_part "$details" 1
    check "the Like us pane is drawn as a link" link_part "$details" 2
    check "the Like us pane shows its icon" like_icon "$details"
    check "a description that fits shows no scroll bar" no_vertical_scroll 10230
    # The user clicks the first row (sorted by name) and goes two rows down:
    # Kaju View NSIS, whose details fill the description bar.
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
# A search typed into the box shows the clear button with its icon; a click
# on it empties the box and hides it again.
search=5022 clear=5228 found=5112
check "the clear button is hidden while the box is empty" is "enabled hidden unchecked" state "$title" "$clear"
check "a click puts the focus into the search box" click_on "$search"
check "the search box has the focus" wait_is "$search" 30 focus "$title"
xdotool type --delay 50 "NSIS"
check "the search finds one program" wait_is " Found 1 program" 30 text "$title" "$found"
check "the clear button is shown" is "enabled visible unchecked" state "$title" "$clear"
shot Search
check "the clear button shows its icon" icon_shown "clear icon" "$shots/KajuUnin-Programs-Search.png" "$clear" \
    'rgb(90,110,160)' 12 6
check "the search box still shows its icon" icon_shown "search icon" "$shots/KajuUnin-Programs-Search.png" 5230 \
    'rgb(40,100,180)' 8
check "a click on the clear button" click_on "$clear"
check "the clear button empties the box" wait_is "" 30 text "$title" "$search"
check "the clear button hides" wait_is "enabled hidden unchecked" 30 state "$title" "$clear"
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
