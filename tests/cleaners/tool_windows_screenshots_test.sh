#!/usr/bin/env bash
# KajuUnin with cleaner tabs opened through their frame commands: each shows
# its window with its list shown (and filled, unless the least number of rows
# given is 0), and a screenshot of each is kept for a look.
#   tool_windows_screenshots_test.sh KajuUnin.exe shots-folder command:name:list-id[:least-rows]...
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
for tool in "$@"; do
    IFS=: read -r command name list least <<<"$tool"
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
    if kaju_wine_screenshot "$shots/KajuUnin-$name.png"; then
        echo "screenshot: $shots/KajuUnin-$name.png"
    else
        echo "FAIL: no screenshot of $name" >&2
        failed=1
    fi
done
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
