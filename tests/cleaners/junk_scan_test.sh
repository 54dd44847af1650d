#!/usr/bin/env bash
# Runs the junk scan and deletion tests on a drive of their own: a 32 MB
# tmpfs mounted here and mapped to T: in the test's Wine prefix as a fixed
# disk. A symbolic link on it, "offdrive", leads to a folder off the drive
# that holds junk no scan may list or delete. The mount goes away when the
# script ends.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1; shift
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: junk scan tests (mounting the test drive needs root)"
    exit 0
fi
kaju_wine_env junk_scan || exit 1
volume=$KAJU_TEST_AREA/volume
outside=$KAJU_TEST_AREA/outside
mkdir -p "$volume" "$outside"
finish() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    mountpoint -q "$volume" && umount "$volume"
    kaju_wine_cleanup
}
trap finish EXIT
mount -t tmpfs -o size=32m tmpfs "$volume" || { echo "FAIL: cannot mount the test drive" >&2; exit 1; }
[ "$(stat -f -c %T "$volume")" = tmpfs ] || { echo "FAIL: the test drive is not a tmpfs" >&2; exit 1; }
echo junk >"$outside/off.tmp"
touch -a -d '3 days ago' "$outside/off.tmp"
ln -s "$outside" "$volume/offdrive"
ln -sfn "$volume" "$WINEPREFIX/dosdevices/t:"
kaju_wine_set_reg 'HKLM\Software\Wine\Drives' 't:' REG_SZ hd
kaju_wine_start_server
mkdir -p "$WINEPREFIX/drive_c/tests"
cp "$exe" "$WINEPREFIX/drive_c/tests/"
cd "$WINEPREFIX/drive_c/tests"
KAJU_JUNK_DRIVE=T wine "C:\\tests\\${exe##*/}" "$@"
rc=$?
if [ ! -f "$outside/off.tmp" ]; then
    echo "FAIL: the file off the drive was deleted" >&2
    rc=1
fi
exit $rc
