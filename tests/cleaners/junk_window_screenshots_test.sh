#!/usr/bin/env bash
# KajuUnin's junk files cleaner on a drive of its own (a 32 MB tmpfs mapped
# to T:, every other drive switched off): the tab opened by its frame
# command, a scan, a deletion with one file held open by another process.
# A screenshot of each step is kept for a look.
#   junk_window_screenshots_test.sh KajuUnin.exe shots-folder junk_scan_test.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 shots=$2 helper=$3
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_skip_unless_root "junk window screenshots"
kaju_wine_env junk_window || exit 1
trap kaju_wine_cleanup EXIT
kaju_test_drive t 32 || exit 1
volume=$KAJU_TEST_VOLUME
mkdir -p "$volume/Temp/setup" "$volume/Documents" "$volume/Temporary Internet Files"
for f in Temp/~DF1234.tmp Temp/setup/install.log.old Temp/setup/cache.tmp Documents/Thumbs.db \
         Documents/report.doc "Temporary Internet Files/page.tmp" Temp/busy.tmp; do
    head -c $((RANDOM % 50000 + 1000)) /dev/urandom >"$volume/$f"
done
touch -a -d '3 days ago' "$volume"/Temp/* "$volume"/Temp/setup/* "$volume"/Documents/* "$volume/Temporary Internet Files"/*

folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
winexe='C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
title="Kaju Uninstaller 2.5.0"
mkdir -p "$shots" "$folder/lang" "$WINEPREFIX/drive_c/tests"
cp "$exe" "$folder/"
cp "$helper" "$WINEPREFIX/drive_c/tests/"
holder='C:\tests\'"${helper##*/}"
wine "$holder" --only-drive T </dev/null >/dev/null 2>&1 || { echo "FAIL: drives not switched" >&2; exit 1; }
kaju_wine_use_desktop
# Another process keeps T:\Temp\busy.tmp open without sharing.
wine "$holder" --hold 'T:\Temp\busy.tmp' </dev/null >/dev/null 2>&1 &

shot() {
    if kaju_wine_screenshot "$shots/KajuUnin-JunkFiles-$1.png"; then
        echo "screenshot: $shots/KajuUnin-JunkFiles-$1.png"
    else
        echo "FAIL: no screenshot $1" >&2
        failed=1
    fi
}
kaju_wine_start_gui "$winexe"
failed=0
kaju_wintool wait "$title" 60 >/dev/null || { echo "FAIL: no main window" >&2; exit 1; }
kaju_wintool command "$title" 11063 >/dev/null || { echo "FAIL: junk cleaner command not sent" >&2; failed=1; }
shot 1-opened
kaju_wintool command "$title" 5929 >/dev/null || { echo "FAIL: Scan not sent" >&2; failed=1; }
shot 2-scanned
kaju_wintool command "$title" 5930 >/dev/null || { echo "FAIL: Delete not sent" >&2; failed=1; }
if kaju_wintool wait "Kaju Uninstaller" 60 >/dev/null; then
    # Behind the closing message the status bar already counts what is left:
    # the file held open.
    status=$(kaju_wintool parts "$title" 59393)
    grep -q ' Files:1$' <<<"$status" || { echo "FAIL: the status bar is stale after the delete: $status" >&2; failed=1; }
    shot 3-deleted-message
    kaju_wintool click "Kaju Uninstaller" OK >/dev/null
else
    echo "FAIL: no closing message after Delete" >&2
    failed=1
fi
shot 4-after-delete
# What the scan listed went, except the file held open; the excluded folder
# and the file no mask names stay.
for f in Temp/~DF1234.tmp Temp/setup/install.log.old Temp/setup/cache.tmp Documents/Thumbs.db; do
    [ ! -e "$volume/$f" ] || { echo "FAIL: $f was not deleted" >&2; failed=1; }
done
for f in Temp/busy.tmp Documents/report.doc "Temporary Internet Files/page.tmp"; do
    [ -e "$volume/$f" ] || { echo "FAIL: $f was deleted" >&2; failed=1; }
done
kaju_wintool close "$title" >/dev/null
wait "$KAJU_GUI_PID" 2>/dev/null
exit $failed
