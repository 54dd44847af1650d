#!/usr/bin/env bash
# KajuUnin with cleaner tabs opened through their frame commands: each shows
# its window with its list shown (and filled, unless the least number of rows
# given is 0), and a screenshot of each is kept and looked at: what the
# checks named after the rows ask for, in the list and its picture:
#   columns   every column header shows its whole caption
#   labels    every row's label has room for its text
#   icons     every row's icon is drawn
#   cellicons the same for rows drawn as two-line check cells, whose 32-pixel
#             icon (at 96 DPI) follows the list's own icon place
#   distinct  the first two rows have different icons
#   alldistinct no two rows show the same icon
#   noletters no row's icon is one of the letter tiles that once stood for
#             the traces and tools
#   boxes     every row's check box sits in the middle of its row
#   pictures=A/B/...  the tool's toolbar buttons of those commands each show
#             a picture, no two alike
# The argument "tabs" after the tools: every tool opened, the tabs in sight
# and the buttons of the tools toolbar each show a picture of their own, none
# a letter tile.
#   tool_windows_screenshots_test.sh KajuUnin.exe shots-folder command:name:list-id[:least-rows[:check,...]]... [tabs]
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2
shift 2
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env tool_windows || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
winexe='C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
title="Kaju Uninstaller 2.5.0"
mkdir -p "$shots" "$folder/lang"
cp "$exe" "$folder/"
# Stand-ins for tools a Windows 7 installation has, so the launcher lists them.
sys="$WINEPREFIX/drive_c/windows/syswow64"
for f in sysdm.cpl services.msc fsmgmt.msc osk.exe taskschd.msc; do : >"$sys/$f"; done
# Office and Windows rows checked as a user left them.
track='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\TrackCleaner'
kaju_wine_set_reg "$track\\MSOffice" CWRDH REG_DWORD 1
kaju_wine_set_reg "$track\\Windows" "Empty Recycle Bin" REG_DWORD 1

kaju_wine_use_desktop
kaju_wine_start_gui "$winexe"
failed=0
if ! kaju_wintool wait "$title" 60 >/dev/null; then
    echo "FAIL: no main window" >&2
    exit 1
fi
# Large-icon commands of the tools, with the file name of each picture.
listed() {   # list-id least-rows: the tool's list is shown with that many rows
    local rows
    kaju_wintool state "$title" "$1" | grep -q ' visible ' || return 1
    rows=$(kaju_wintool list "$title" "$1" | awk '{ print $2 }')
    [ "${rows:-0}" -ge "$2" ]
}
# Where a row's icon is drawn: the list's icon place, or for a two-line
# check cell the 32-pixel square right of it, centred on the row.
icon_rect() {     # list-id row cell?
    local l t r b
    read -r l t r b <<<"$(kaju_wintool itemrect "$title" "$1" "$2" icon)" || return 1
    [ -n "${b:-}" ] || return 1
    if [ "${3:-}" = cell ]; then
        echo "$((r + 2)) $(((t + b) / 2 - 16)) $((r + 34)) $(((t + b) / 2 + 16))"
    else
        echo "$l $t $r $b"
    fi
}
# The icon of each row is drawn in the screenshot.
icons_drawn() {   # shot.png list-id [cell]
    local rows i rect bad=0
    rows=$(kaju_wintool list "$title" "$2" | awk '{ print $2 }')
    for ((i = 0; i < ${rows:-0}; ++i)); do
        rect=$(icon_rect "$2" "$i" "${3:-}") || { bad=1; continue; }
        kaju_shot_drawn "row $i's icon" "$1" "$rect" || bad=1
    done
    [ "${rows:-0}" -gt 0 ] && [ "$bad" -eq 0 ]
}
# The icon rectangles of every row, asked once per tool (each question
# starts a program under Wine).
icon_rects=()
read_icon_rects() {   # list-id [cell]
    local rows i
    icon_rects=()
    rows=$(kaju_wintool list "$title" "$1" | awk '{ print $2 }')
    for ((i = 0; i < ${rows:-0}; ++i)); do
        icon_rects+=("$(icon_rect "$1" "$i" "${2:-}")")
    done
}
all_icons_differ() {  # shot.png
    kaju_shot_all_differ "the icons of rows" "$1" "${icon_rects[@]}"
}
no_letter_icons() {   # shot.png
    local i bad=0
    for ((i = 0; i < ${#icon_rects[@]}; ++i)); do
        kaju_shot_no_letter_tile "row $i's icon" "$1" "${icon_rects[i]}" || bad=1
    done
    [ "$bad" -eq 0 ]
}
boxes_centred() {     # shot.png list-id
    local i bad=0
    for ((i = 0; i < ${#icon_rects[@]}; ++i)); do
        kaju_box_centred "row $i" "$1" "$(kaju_wintool itemrect "$title" "$2" "$i" bounds)" "${icon_rects[i]}" || bad=1
    done
    [ "$bad" -eq 0 ]
}
# The tab of each tool and its button on the tools toolbar: a picture of its
# own, drawn, none a letter tile. The programs' tab is shown first, so that
# every tool's tab looks alike but for its picture.
tools_toolbar=(11069 11063 11062 11064 11065 11066 11067 11068)
tab_count() { kaju_wintool sendto "$title" 59649 $((0x1304)); }   # TCM_GETITEMCOUNT
tab_pictures() {
    local shot=$shots/KajuUnin-ToolTabs.png tabs=() n l t r b image bad=0 i end
    # Every tool open, each in a tab of its own.
    for n in "${tools_toolbar[@]}"; do
        kaju_wintool command "$title" "$n" >/dev/null
    done
    end=$((SECONDS + 60))
    until [ "$(tab_count)" -ge 9 ]; do
        [ "$SECONDS" -lt "$end" ] || { echo "  only $(tab_count) tabs" >&2; return 1; }
        sleep 0.5
    done
    kaju_wintool command "$title" 11070 >/dev/null
    kaju_wintool command "$title" 11027 >/dev/null
    local end=$((SECONDS + 30))
    until kaju_wintool state "$title" 11029 | grep -q ' visible '; do
        [ "$SECONDS" -lt "$end" ] || { echo "  the tools toolbar is not shown" >&2; return 1; }
        sleep 0.2
    done
    kaju_wine_screenshot "$shot" || { echo "  no screenshot of the tabs" >&2; return 1; }
    echo "screenshot: $shot"
    local strip_right
    read -r _ _ strip_right _ <<<"$(kaju_wintool rect "$title" 59649)"
    for ((i = 1; i <= 8; ++i)); do
        # Tabs scrolled out of the strip are not in the picture.
        read -r l t r b image <<<"$(kaju_wintool tab "$title" 59649 "$i" 2>/dev/null)" || continue
        [ "$r" -le "$((strip_right - 40))" ] || continue
        [ "${image:--1}" -ge 0 ] || { echo "  tab $i has no picture" >&2; bad=1; continue; }
        tabs+=("$((l + 2)) $((t + 1)) $((l + 21)) $((b - 1))")
        kaju_shot_drawn "tab $i's picture" "$shot" "${tabs[-1]}" || bad=1
    done
    kaju_shot_all_differ "the pictures of tabs" "$shot" "${tabs[@]}" || bad=1
    kaju_bar_pictures "$title" "$shot" 11029 "${tools_toolbar[@]}" || bad=1
    for n in "${tools_toolbar[@]}"; do
        read -r l t r b <<<"$(kaju_wintool tbutton "$title" 11029 "$n")"
        kaju_shot_no_letter_tile "the tools toolbar's $n" "$shot" "$(((l + r) / 2 - 20)) $t $(((l + r) / 2 + 20)) $((t + 40))" ||
            bad=1
    done
    [ "$bad" -eq 0 ]
}
first_icons_differ() { # shot.png list-id [cell]
    kaju_shot_differ "the first two rows' icons" "$1" "$(icon_rect "$2" 0 "${3:-}")" \
        "$1" "$(icon_rect "$2" 1 "${3:-}")"
}
for tool in "$@"; do
    if [ "$tool" = tabs ]; then
        tab_pictures || { echo "FAIL: the tools' tabs or toolbar buttons do not each show a picture of their own" >&2; failed=1; }
        continue
    fi
    IFS=: read -r command name list least checks <<<"$tool"
    kaju_wintool command "$title" "$command" >/dev/null || { echo "FAIL: $name command not sent" >&2; failed=1; }
    deadline=$((SECONDS + 60))
    until listed "$list" "${least:-1}"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "FAIL: $name shows no filled list $list ($(kaju_wintool state "$title" "$list"), $(kaju_wintool list "$title" "$list"))" >&2
            failed=1
            break
        fi
        sleep 0.5
    done
    echo "$name: $(kaju_wintool list "$title" "$list")"
    # The shot is taken once the desktop has stopped changing.
    shot=$shots/KajuUnin-$name.png
    if kaju_wine_screenshot "$shot"; then
        echo "screenshot: $shot"
    else
        echo "FAIL: no screenshot of $name" >&2
        failed=1
        continue
    fi
    cells=
    [ "${checks/cellicons/}" = "$checks" ] || cells=cell
    case ",$checks," in *,alldistinct,* | *,noletters,* | *,boxes,*) read_icon_rects "$list" "$cells" ;; esac
    for what in ${checks//,/ }; do
        case $what in
            columns) kaju_columns_fit "$title" "$list" || { echo "FAIL: $name: a column header is cut" >&2; failed=1; } ;;
            labels) kaju_labels_fit "$title" "$list" || { echo "FAIL: $name: a label is cut" >&2; failed=1; } ;;
            icons) icons_drawn "$shot" "$list" || { echo "FAIL: $name: a row shows no icon" >&2; failed=1; } ;;
            cellicons) icons_drawn "$shot" "$list" cell || { echo "FAIL: $name: a row shows no icon" >&2; failed=1; } ;;
            distinct) first_icons_differ "$shot" "$list" "$cells" ||
                { echo "FAIL: $name: the rows share one icon" >&2; failed=1; } ;;
            alldistinct) all_icons_differ "$shot" ||
                { echo "FAIL: $name: two rows show the same icon" >&2; failed=1; } ;;
            noletters) no_letter_icons "$shot" ||
                { echo "FAIL: $name: a row shows a letter tile" >&2; failed=1; } ;;
            boxes) boxes_centred "$shot" "$list" ||
                { echo "FAIL: $name: a check box is off the middle of its row" >&2; failed=1; } ;;
            pictures=*)
                commands=${what#pictures=}
                kaju_toolbar_pictures "$title" "$shot" ${commands//\// } ||
                { echo "FAIL: $name: its toolbar buttons do not each show a picture of their own" >&2; failed=1; } ;;
            *) echo "FAIL: unknown check $what" >&2; failed=1 ;;
        esac
    done
done
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
