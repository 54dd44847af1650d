#!/usr/bin/env bash
# KajuUnin "/settings": the options dialog alone, no main window; the process
# ends with the dialog's result (1 = OK, 2 = Cancel); OK stores a box changed
# through the dialog, Cancel stores nothing. Saves a screenshot of every page.
# The View page's reset links, drawn as links, report what they did. Each
# category shows a picture of its own, none the shell's folder.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2 langfile=$3
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env kajuunin_settings || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
winexe='C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
general='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\General'
mkdir -p "$shots" "$folder/lang"
cp "$exe" "$folder/"
# The language file the build puts beside the program.
cp "$langfile" "$folder/lang/english.ini"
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
skip_info='Skip information messages shown by Kaju Uninstaller'
layout='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\ProfUIS\Profiles\Kaju Uninstaller'
view_value() {   # name -> data of a View value, empty when missing
    wine reg query 'HKCU\Software\ZN Kaju Group\Kaju Uninstaller\View' /v "$1" </dev/null 2>/dev/null |
        tr -d '\r' | awk -F '    ' -v n="$1" '$2 == n { print $4 }'
}
key_exists() { wine reg query "$1" </dev/null >/dev/null 2>&1; }
# A reset link clicked: its report box says the text given, and OK closes it.
reset_reports() {   # link text, expected report
    kaju_wintool click Options "$1" || { echo "  no link '$1'" >&2; return 1; }
    kaju_wintool wait "Kaju Uninstaller" 30 >/dev/null || { echo "  no report after '$1'" >&2; return 1; }
    local said
    said=$(kaju_wintool text "Kaju Uninstaller" 65535)
    kaju_wintool click "Kaju Uninstaller" OK
    local end=$((SECONDS + 30))
    while kaju_wintool wait "Kaju Uninstaller" 0 >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || { echo "  the report stays open" >&2; return 1; }
        sleep 0.2
    done
    [ "$said" = "$2" ] || { echo "  '$1' reported '$said'" >&2; return 1; }
}
# Pixels near the link colour RGB(0,0,200) inside a control's rectangle.
link_pixels() {     # shot.png control-id
    kaju_shot_pixels_near "$1" "$(kaju_wintool rect Options "$2")" 'rgb(0,0,200)' 12
}
drawn_as_link() {   # shot.png control-id
    local n
    n=$(link_pixels "$1" "$2")
    [ "${n:-0}" -gt 20 ] || { echo "  control $2: $n pixels in the link colour" >&2; return 1; }
}
shown() { kaju_wintool state Options "$1" | grep -q ' visible '; }
wait_shown() {   # control id: shown within 30 s (the click is handled meanwhile)
    local deadline=$((SECONDS + 30))
    until shown "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "  control $1 is not shown" >&2; return 1; }
        sleep 0.2
    done
}

# The Include Subkeys cell of a registry row: how many of its pixels (inside
# its edges) are not the list's white. A check box has its frame, a ticked
# one its tick too.
ink_in_cell() {     # shot.png row
    local l t r b near
    read -r l t r b <<<"$(kaju_wintool itemrect Options 5201 "$2" cell1)"
    [ -n "${b:-}" ] && [ "$((r - l))" -gt 8 ] || { echo 0; return; }
    near=$(kaju_shot_pixels_near "$1" "$((l + 2)) $((t + 2)) $((r - 2)) $((b - 2))" 'rgb(255,255,255)' 10)
    echo $(((r - l - 4) * (b - t - 4) - near))
}
cell_in_view() {    # row: its Include Subkeys cell lies inside the list
    local l t r b ll lt lr lb
    read -r l t r b <<<"$(kaju_wintool itemrect Options 5201 "$1" cell1)"
    read -r ll lt lr lb <<<"$(kaju_wintool rect Options 5201)"
    [ -n "${b:-}" ] && [ -n "${lb:-}" ] && [ "$l" -ge "$ll" ] && [ "$r" -le "$lr" ] && [ "$t" -ge "$lt" ] &&
        [ "$b" -le "$lb" ] || { echo "  row $1's cell at $l $t $r $b, the list at $ll $lt $lr $lb" >&2; return 1; }
}
subkey_boxes() {    # shot.png: row 14 keeps its subkeys out, row 15 takes them in
    local off on
    off=$(ink_in_cell "$1" 14) on=$(ink_in_cell "$1" 15)
    [ "$off" -ge 20 ] && [ "$on" -ge $((off + 8)) ] ||
        { echo "  Include Subkeys cells: $off pixels drawn unchecked, $on checked" >&2; return 1; }
}

kaju_wine_use_desktop
# OK: every page shown and photographed, one box changed, the result 1.
wine "$winexe" /settings </dev/null >/dev/null 2>&1 &
pid=$!
if kaju_wintool wait Options 90 >/dev/null; then
    i=0
    for page in general uninstaller junkfiles view helper; do
        kaju_wintool select Options 12003 $i
        kaju_wine_screenshot "$shots/options-$page.png" && echo "screenshot: $shots/options-$page.png"
        i=$((i + 1))
    done
    # The categories' pictures: each its own, none a folder of the shell.
    kaju_prefix_icon_picture "$KAJU_TEST_AREA/folder.png" 'C:\windows\system32\shell32.dll' -4 &&
        kaju_prefix_icon_picture "$KAJU_TEST_AREA/folder-open.png" 'C:\windows\system32\shell32.dll' -5 ||
        { echo "FAIL: no folder pictures to compare with" >&2; failed=$((failed + 1)); }
    pictures=()
    for i in 0 1 2 3 4; do
        read -r l t r b <<<"$(kaju_wintool lbitem Options 12003 $i)"
        [ -n "${b:-}" ] || { echo "FAIL: no category $i" >&2; failed=$((failed + 1)); continue; }
        pictures+=("$((l + 2)) $(((t + b) / 2 - 18)) $((l + 38)) $(((t + b) / 2 + 18))")
        check "category $i shows no folder" kaju_shot_shows_none_of "category $i" "$shots/options-general.png" \
            "${pictures[-1]}" "$KAJU_TEST_AREA/folder.png" "$KAJU_TEST_AREA/folder-open.png"
    done
    check "every category shows a picture of its own" kaju_shot_all_differ "the categories" \
        "$shots/options-general.png" "${pictures[@]}"
    # The View page: both reset buttons are links. A stored bar layout
    # without its bar-site key: the layout goes, the missing key is an
    # error; then nothing is left to reset: success. The flags are stored.
    kaju_wintool select Options 12003 3
    check "the first reset is drawn as a link" drawn_as_link "$shots/options-view.png" 12038
    check "the second reset is drawn as a link" drawn_as_link "$shots/options-view.png" 12039
    kaju_wine_set_reg "$layout\ControlBar" Bars REG_DWORD 1
    check "a missing bar-site key is reported as an error" reset_reports "Reset main window panels settings" "Error"
    check "the stored bar layout went" eval '! key_exists "$layout\ControlBar"'
    check "a reset without a stored layout succeeds" reset_reports "Reset main window panels settings" \
        $'Reset successful!\n Restart Kaju Uninstaller to apply changes'
    check "the panels reset stored its flag" [ "$(view_value ResBars)" = 0x1 ]
    kaju_wine_set_reg "$layout\ReportGrid\Programs" Columns REG_DWORD 1
    check "the grids reset succeeds" reset_reports "Reset Details view control settings" \
        $'Reset successful!\n Restart Kaju Uninstaller to apply changes'
    check "the stored grid layouts went" eval '! key_exists "$layout\ReportGrid"'
    check "the grids reset stored its flag" [ "$(view_value ResDetailsView)" = 0x1 ]
    # The list tabs: a click on the tab strip (where the centred dialog puts
    # it), then the tab's list must be the one shown.
    desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)
    check "the test's Wine desktop is found" [ -n "$desktop" ]
    for shot in "1 404 5201 uninstaller-exclude" "2 404 5917 junkfiles-exclude" "2 458 5964 junkfiles-include"; do
        set -- $shot
        kaju_wintool select Options 12003 "$1"
        [ -n "$desktop" ] && xdotool mousemove --window "$desktop" "$2" 172 click 1
        check "the $4 tab shows its list" wait_shown "$3"
        check "the $4 list's column captions are whole" kaju_columns_fit Options "$3"
        kaju_wine_screenshot "$shots/options-$4.png" && echo "screenshot: $shots/options-$4.png"
        [ "$3" = 5201 ] || continue
        # The registry keys are whole; the list scrolls to its last row and
        # its right end, where each row's Include Subkeys is a check box.
        check "the registry keys are not cut" kaju_labels_fit Options 5201
        kaju_wintool sendto Options 5201 $((0x1013)) 18 0 >/dev/null     # LVM_ENSUREVISIBLE
        kaju_wintool sendto Options 5201 $((0x1014)) 2000 0 >/dev/null   # LVM_SCROLL
        check "the Include Subkeys cells are in view" cell_in_view 15
        subkeys=$shots/options-uninstaller-exclude-subkeys.png
        kaju_wine_screenshot "$subkeys" && echo "screenshot: $subkeys"
        check "Include Subkeys shows check boxes, ticked where set" subkey_boxes "$subkeys"
    done
    kaju_wintool select Options 12003 0
    check "the language list shows English" test "$(kaju_wintool text Options 12006)" = "English"
    check "the translator is named" test "$(kaju_wintool text Options 12023)" = "ZN Kaju Group"
    check "the General page's box is clicked" kaju_wintool click Options "$skip_info"
    check "OK is clicked" kaju_wintool click Options OK
else
    echo "FAIL: no options dialog" >&2
    failed=$((failed + 1))
fi
wait "$pid"
rc=$?
check "/settings with OK exits with 1 (got $rc)" [ "$rc" -eq 1 ]
check "OK stored the box" is "Skip Info" 0x1
check "the first opening stored the other defaults" is "AU on startup" 0x1
check "no main window was opened" missing "Times Started SLA"

# Cancel: a changed box is not stored, the result 2.
wine "$winexe" /settings </dev/null >/dev/null 2>&1 &
pid=$!
if kaju_wintool wait Options 90 >/dev/null; then
    check "the box is clicked again" kaju_wintool click Options "$skip_info"
    check "Cancel is clicked" kaju_wintool click Options Cancel
else
    echo "FAIL: no options dialog the second time" >&2
    failed=$((failed + 1))
fi
wait "$pid"
rc=$?
check "/settings with Cancel exits with 2 (got $rc)" [ "$rc" -eq 2 ]
check "Cancel stored nothing" is "Skip Info" 0x1

kaju_wine_stop_server
echo "passed $passed, failed $failed"
[ "$failed" -eq 0 ]
