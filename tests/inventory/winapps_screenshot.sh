#!/usr/bin/env bash
# Shows the Windows apps view over made-up app packages in a Wine desktop and
# saves a screenshot once the list stands: its four apps listed, the loading
# label gone ("Total Apps" is the view's own status; here the rows with their
# tiles are what is looked at).
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env winapps_view || exit 1
mkdir -p "$shots" "$WINEPREFIX/drive_c/tests"
cp "$exe" "$WINEPREFIX/drive_c/tests/"
kaju_wine_use_desktop
kaju_wine_start_gui 'C:\tests\winapps_view_demo.exe'
if ! out=$(kaju_wintool wait "Windows Apps" 120); then
    echo "FAIL: the window did not appear" >&2
    exit 1
fi
echo "window: $out"
# The shot must show the fixture's four listed apps, the loading label gone.
deadline=$((SECONDS + 120))
until [ "$(kaju_wintool list "Windows Apps" 5505)" = "rows 4 checked " ] &&
    kaju_wintool state "Windows Apps" 5503 | grep -q ' hidden '; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "FAIL: the list did not come to the four apps: $(kaju_wintool list "Windows Apps" 5505)," \
            "loading label $(kaju_wintool state "Windows Apps" 5503)" >&2
        exit 1
    fi
    sleep 0.5
done
kaju_wine_screenshot "$shots/WindowsApps.png" || { echo "FAIL: no screenshot" >&2; exit 1; }
echo "screenshot: $shots/WindowsApps.png"
kaju_wintool close "Windows Apps" >/dev/null
exit 0
