#!/usr/bin/env bash
# Shows the browsers traces cleaner window in a Wine desktop under the test
# display and saves a screenshot of it, once its list shows every row with the
# rows the demo checked.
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
kaju_wintool close "Browsers Cleaner" >/dev/null
