#!/usr/bin/env bash
# Shows the Windows apps view over made-up app packages in a Wine desktop and
# saves a screenshot once the list stands: its four apps listed, the loading
# label gone ("Total Apps" is the view's own status; here the rows with their
# tiles are what is looked at). Then a right click on the Publisher header
# opens the column menu, whose "Group by This Column" groups the rows under
# one count row per publisher; both are photographed.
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
failed=0
kaju_columns_fit "Windows Apps" 5505 || { echo "FAIL: a column caption is cut" >&2; failed=1; }

# The Publisher column (the fifth) starts after the widths of the first four.
read -r gl gt gr gb <<<"$(kaju_wintool rect "Windows Apps" 5505)"
x=$gl
for column in 0 1 2 3; do
    x=$((x + $(kaju_wintool sendto "Windows Apps" 5505 4125 "$column")))   # LVM_GETCOLUMNWIDTH
done
desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)
if [ -z "$desktop" ]; then
    echo "FAIL: the test's Wine desktop is not found" >&2
    exit 1
fi
xdotool mousemove --window "$desktop" $((x + 20)) $((gt + 8)) click 3
if kaju_wintool menu 20; then
    kaju_wine_screenshot "$shots/WindowsApps-header-menu.png" && echo "screenshot: $shots/WindowsApps-header-menu.png"
    # Columns, Remove This Column, Alignment, Best Fit, then Group by This
    # Column past the separator.
    xdotool key Down Down Down Down Down Return
    # Three publishers (Contoso Ltd with two apps, Evil and none): three
    # count rows above the four apps.
    deadline=$((SECONDS + 30))
    until [ "$(kaju_wintool list "Windows Apps" 5505)" = "rows 7 checked " ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "FAIL: grouping by Publisher gives $(kaju_wintool list "Windows Apps" 5505), not 7 rows" >&2
            failed=1
            break
        fi
        sleep 0.5
    done
    kaju_wine_screenshot "$shots/WindowsApps-grouped.png" && echo "screenshot: $shots/WindowsApps-grouped.png"
else
    echo "FAIL: a right click on the header opened no menu" >&2
    failed=1
fi
kaju_wintool close "Windows Apps" >/dev/null
exit $failed
