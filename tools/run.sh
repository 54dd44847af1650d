#!/usr/bin/env bash
# Builds everything and starts KajuUnin under Wine, in a prefix kept in the
# cache folder. Without a display it runs under Xvfb and saves a screenshot.
#   tools/run.sh [KajuUnin arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KAJU_BUILD_DIR:-$top/build}
"$top/tools/build.sh" "$build"

cache=${KAJU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kaju}
export WINEPREFIX=${KAJU_RUN_PREFIX:-$cache/run-prefix} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    template=$("$top/tests/harness/wine-template.sh" win64)
    zstd -q -d -c "$template/prefix.tar.zst" | tar -C "$WINEPREFIX" -xf -
    cp -r "$template/sys/." "$WINEPREFIX/" && chmod -R u+w "$WINEPREFIX"
fi
. "$top/tests/harness/wine-env.sh"
kaju_own_user_folders "$WINEPREFIX"
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
mkdir -p "$folder"
cp "$build/shell/KajuUnin.exe" "$build/helper/Sources/KajuUninHelper.exe" "$folder/"
[ -d "$top/shell/lang" ] && cp -r "$top/shell/lang" "$folder/"

if [ -n "${DISPLAY:-}" ]; then
    exec wine "C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe" "$@"
fi
shot=$build/screenshots/KajuUnin-run.png
mkdir -p "$(dirname "$shot")" "$WINEPREFIX/drive_c/kaju-tools"
cp "$build/tests/harness/wintool.exe" "$WINEPREFIX/drive_c/kaju-tools/"
# A Wine virtual desktop draws the window frames that a bare X server lacks.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d kaju /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v kaju /d 1024x768 /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
# The shot is taken once the main window exists and has stopped painting.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    wine "C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe" "$@" </dev/null >/dev/null 2>&1 &
    wine "C:\\kaju-tools\\wintool.exe" wait "Kaju Uninstaller *" 120 </dev/null >/dev/null 2>&1 ||
        echo "run: the main window did not appear" >&2
    "'"$top"'/tests/harness/screenshot.sh" "^kaju - Wine desktop$" "'"$shot"'" 60 >/dev/null
    rc=$?; wineserver -k; exit $rc' _ "$@"
echo "No display: KajuUnin ran under Xvfb; screenshot saved to $shot"
