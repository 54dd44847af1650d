#!/usr/bin/env bash
# Builds everything and starts KajuUnin under Wine, in a prefix kept in the
# cache folder. Without a display it runs under Xvfb and saves a screenshot.
#   tools/run.sh [KajuUnin arguments...]
# The prefix is sealed as the tests' prefixes are (tests/harness/wine-env.sh):
# no drive Z:, the profile's folders real folders of the prefix, no Unix
# namespace in the shell, and Wine's home (its Recycle Bin) beside the
# prefix; KajuUnin is not started while anything of the prefix still reaches
# this machine's files, since its cleaners delete what they find.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KAJU_BUILD_DIR:-$top/build}
"$top/tools/build.sh" "$build"

# Wine's home moves below; the cache (the prefix templates) stays where it is.
export KAJU_CACHE=${KAJU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kaju}
cache=$KAJU_CACHE
export WINEPREFIX=${KAJU_RUN_PREFIX:-$cache/run-prefix} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
. "$top/tests/harness/wine-env.sh"
kaju_own_home "$WINEPREFIX.home"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    template=$("$top/tests/harness/wine-template.sh" win64)
    zstd -q -d -c "$template/prefix.tar.zst" | tar -C "$WINEPREFIX" -xf -
    cp -r "$template/sys/." "$WINEPREFIX/" && chmod -R u+w "$WINEPREFIX"
fi
# The settings first: a prefix made by an older Wine is brought up to date
# by the first Wine program, which can link the profile's folders again.
if [ -z "${DISPLAY:-}" ]; then
    # A Wine virtual desktop draws the window frames that a bare X server lacks.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d kaju /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v kaju /d 1024x768 /f >/dev/null 2>&1
fi
kaju_hide_unix_namespace
rm -f "$WINEPREFIX/dosdevices/z:"
kaju_wine_caption_font "$WINEPREFIX"
kaju_has_caption_font "$WINEPREFIX" ||
    echo "run: Wine's Marlett font is missing (the package fonts-wine): caption buttons show letters" >&2
# The prefix's session ends (a KajuUnin still open from an earlier run with
# it), so that the registry files are written before they are checked.
wineserver -k 2>/dev/null || true
wineserver -w
kaju_own_user_folders "$WINEPREFIX"
if ! kaju_check_sealed "$WINEPREFIX"; then
    echo "run: KajuUnin was not started: what it deletes there would be this machine's files." >&2
    exit 1
fi

# The programs as the build lays them out for Windows (build/package).
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
mkdir -p "$folder"
cp -r "$build/package/kaju-suite/Kaju Uninstaller/." "$folder/"

if [ -n "${DISPLAY:-}" ]; then
    exec wine "C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe" "$@"
fi
shot=$build/screenshots/KajuUnin-run.png
mkdir -p "$(dirname "$shot")" "$WINEPREFIX/drive_c/kaju-tools"
cp "$build/tests/harness/wintool.exe" "$WINEPREFIX/drive_c/kaju-tools/"
# The shot is taken once the main window exists and has stopped painting.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    wine "C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe" "$@" </dev/null >/dev/null 2>&1 &
    wine "C:\\kaju-tools\\wintool.exe" wait "Kaju Uninstaller *" 120 </dev/null >/dev/null 2>&1 ||
        echo "run: the main window did not appear" >&2
    "'"$top"'/tests/harness/screenshot.sh" "^kaju - Wine desktop$" "'"$shot"'" 60 >/dev/null
    rc=$?; wineserver -k; exit $rc' _ "$@"
echo "No display: KajuUnin ran under Xvfb; screenshot saved to $shot"
