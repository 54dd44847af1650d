#!/usr/bin/env bash
# Shows the browsers traces cleaner window in a Wine desktop under the test
# display and saves a screenshot of it, once its list shows every row with the
# rows the demo checked; each browser is named, with an icon of its own, no
# letter tile, and each row's check box stands clear of its icon. An
# installed browser shows its program's icon: Wine's Internet Explorer, and a
# Firefox registered under App Paths (a test program with an icon of its
# own); the others show the program's drawn pictures.
#   browsers_window_screenshot.sh browsers_window_demo.exe shots-folder program-with-icon.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2 iconic=$3
# Every browser trace a row (28), the four the demo checks ticked: Firefox
# history and cookies, Chrome history, Edge temporary files.
expected_rows='rows 28 checked 5,7,11,23'
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env browsers_window || exit 1
mkdir -p "$shots" "$WINEPREFIX/drive_c/tests"
cp "$exe" "$WINEPREFIX/drive_c/tests/"
firefox='C:\Browsers\Mozilla Firefox\firefox.exe'
mkdir -p "$WINEPREFIX/drive_c/Browsers/Mozilla Firefox"
cp "$iconic" "$WINEPREFIX/drive_c/Browsers/Mozilla Firefox/firefox.exe"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe' /ve /d "$firefox" /f \
    </dev/null >/dev/null 2>&1 || { echo "FAIL: Firefox not registered" >&2; exit 1; }
kaju_wine_use_desktop
kaju_wine_start_gui 'C:\tests\browsers_window_demo.exe'
if ! out=$(kaju_wintool wait "Browsers Cleaner" 60); then
    echo "FAIL: the window did not appear" >&2
    exit 1
fi
echo "window: $out"
# The shot must show every row, with the checks the demo saved beforehand.
rows=$(kaju_wintool list "Browsers Cleaner" 6301)
echo "list: $rows"
if [ "$rows" != "$expected_rows" ]; then
    echo "FAIL: the list shows '$rows', expected '$expected_rows'" >&2
    exit 1
fi
# The shot is taken once the desktop has stopped changing.
kaju_wine_screenshot "$shots/BrowsersCleaner.png" || { echo "FAIL: no screenshot" >&2; exit 1; }
echo "screenshot: $shots/BrowsersCleaner.png"
# The first row of each browser's group names its browser beside the trace
# and, where the picture shows it, that browser's own icon, drawn and unlike
# the first browser's.
failed=0
shot=$shots/BrowsersCleaner.png
icons=()
for first in "0:Internet Explorer" "5:Mozilla Firefox" "11:Google Chrome" "17:Opera" "22:Microsoft Edge"; do
    row=${first%%:*} browser=${first#*:}
    named=$(kaju_wintool row "Browsers Cleaner" 6301 "$row" | sed -n 2p)
    [ "$named" = "$browser" ] || { echo "FAIL: row $row names '$named', not '$browser'" >&2; failed=1; }
    rect=$(kaju_wintool itemrect "Browsers Cleaner" 6301 "$row" icon)
    # A row below the list's bottom edge is not in the picture.
    read -r _ top _ bottom <<<"$rect"
    read -r _ _ _ listBottom <<<"$(kaju_wintool rect "Browsers Cleaner" 6301)"
    if [ -n "${bottom:-}" ] && [ "$bottom" -gt "$((listBottom - 4))" ]; then
        continue
    fi
    kaju_shot_drawn "the $browser icon" "$shot" "$rect" || { echo "FAIL: $browser shows no icon" >&2; failed=1; }
    icons+=("$browser:$rect")
done
for ((i = 0; i < ${#icons[@]}; ++i)); do
    for ((j = i + 1; j < ${#icons[@]}; ++j)); do
        kaju_shot_differ "${icons[i]%%:*} and ${icons[j]%%:*}" "$shot" "${icons[i]#*:}" "$shot" "${icons[j]#*:}" ||
            { echo "FAIL: ${icons[j]%%:*} has the icon of ${icons[i]%%:*}" >&2; failed=1; }
    done
    kaju_shot_no_letter_tile "${icons[i]%%:*}" "$shot" "${icons[i]#*:}" ||
        { echo "FAIL: ${icons[i]%%:*} shows a letter tile" >&2; failed=1; }
done
[ "${#icons[@]}" -ge 3 ] || { echo "FAIL: only ${#icons[@]} browser icons in sight" >&2; failed=1; }
# The installed browsers: each row shows its program's own icon.
ie=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\iexplore.exe' /ve </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ *//p')
for installed in "0:Internet Explorer:$ie" "5:Mozilla Firefox:$firefox"; do
    IFS=: read -r row browser program <<<"$installed"
    program=${installed#*:*:}
    picture=$KAJU_TEST_AREA/browser-$row.png
    if [ -z "$program" ] || ! kaju_prefix_icon_picture "$picture" "$program" 0; then
        echo "FAIL: no icon of $browser's program '$program' to compare with" >&2
        failed=1
        continue
    fi
    kaju_shot_shows_picture "$browser" "$shot" "$(kaju_wintool itemrect "Browsers Cleaner" 6301 "$row" icon)" "$picture" ||
        { echo "FAIL: $browser's rows do not show its program's icon" >&2; failed=1; }
done
# Across a row, from its left edge to the icon's right: the columns with any
# pixel other than the list's white. The check box is the first run of them,
# the icon the next: between the two lie blank columns.
gap_after_box() {   # shot.png row -> blank columns between box and icon
    local bl bt br bb il ir
    read -r bl bt br bb <<<"$(kaju_wintool itemrect "Browsers Cleaner" 6301 "$2" bounds)"
    read -r il _ ir _ <<<"$(kaju_wintool itemrect "Browsers Cleaner" 6301 "$2" icon)"
    [ -n "${bb:-}" ] && [ -n "${ir:-}" ] && [ "$ir" -gt "$bl" ] || { echo -1; return; }
    convert "$1" -crop "$((ir - bl))x$((bb - bt - 2))+$bl+$((bt + 1))" +repage -fuzz 6% -fill black -opaque white \
        -fill white +opaque black -colorspace gray -scale "$((ir - bl))x1!" -compress none pgm:- |
        tr -s ' \n' '\n\n' | grep -v '^$' | tail -n +5 |
        awk '{ ink = $1 > 0 }
             stage == 0 && ink { stage = 1; next }
             stage == 1 && !ink { stage = 2; gap = 1; next }
             stage == 2 && !ink { gap++; next }
             stage == 2 && ink { stage = 3 }
             END { print stage == 3 ? gap : -1 }'
}
for row in 0 5 11; do
    gap=$(gap_after_box "$shot" "$row")
    [ "${gap:--1}" -ge 3 ] || { echo "FAIL: row $row: $gap blank columns between its check box and its icon" >&2; failed=1; }
done
# A click in the middle of row 1's box ticks it.
desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)
read -r bl bt _ bb <<<"$(kaju_wintool itemrect "Browsers Cleaner" 6301 1 bounds)"
if [ -n "$desktop" ] && [ -n "${bb:-}" ]; then
    xdotool mousemove --window "$desktop" $((bl + 8)) $(((bt + bb) / 2)) click 1
    end=$((SECONDS + 30))
    until [ "$(kaju_wintool list "Browsers Cleaner" 6301)" = 'rows 28 checked 1,5,7,11,23' ]; do
        [ "$SECONDS" -lt "$end" ] || { echo "FAIL: a click on row 1's box did not tick it" >&2; failed=1; break; }
        sleep 0.2
    done
else
    echo "FAIL: no desktop or no row 1 to click" >&2
    failed=1
fi
kaju_wintool close "Browsers Cleaner" >/dev/null
exit $failed
