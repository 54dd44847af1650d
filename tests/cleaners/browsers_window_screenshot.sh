#!/usr/bin/env bash
# Shows the browsers traces cleaner window in a Wine desktop under the test
# display and saves a screenshot of it, once its list shows every row with the
# rows the demo checked; each browser is named, with an icon of its own.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2
# Every browser trace a row (28), the four the demo checks ticked: Firefox
# history and cookies, Chrome history, Edge temporary files.
expected_rows='rows 28 checked 5,7,11,23'
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env browsers_window || exit 1
mkdir -p "$shots" "$WINEPREFIX/drive_c/tests"
cp "$exe" "$WINEPREFIX/drive_c/tests/"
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
for ((i = 1; i < ${#icons[@]}; ++i)); do
    kaju_shot_differ "${icons[0]%%:*} and ${icons[i]%%:*}" "$shot" "${icons[0]#*:}" "$shot" "${icons[i]#*:}" ||
        { echo "FAIL: ${icons[i]%%:*} has the icon of ${icons[0]%%:*}" >&2; failed=1; }
done
[ "${#icons[@]}" -ge 3 ] || { echo "FAIL: only ${#icons[@]} browser icons in sight" >&2; failed=1; }
kaju_wintool close "Browsers Cleaner" >/dev/null
exit $failed
