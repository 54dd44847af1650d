#!/usr/bin/env bash
# Runs the free-space wipe tests on a volume of their own: a 64 MB tmpfs
# mounted here and mapped to T: in the test's Wine prefix as a fixed disk
# (never a drive backed by the host's disk). The mount goes away when the
# script ends.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1; shift
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: free-space wipe tests (mounting the test volume needs root)"
    exit 0
fi
kaju_wine_env free_space_wipe || exit 1
volume=$KAJU_TEST_AREA/volume
mkdir -p "$volume"
finish() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    mountpoint -q "$volume" && umount "$volume"
    kaju_wine_cleanup
}
trap finish EXIT
mount -t tmpfs -o size=64m tmpfs "$volume" || { echo "FAIL: cannot mount the test volume" >&2; exit 1; }
[ "$(stat -f -c %T "$volume")" = tmpfs ] || { echo "FAIL: the test volume is not a tmpfs" >&2; exit 1; }
ln -sfn "$volume" "$WINEPREFIX/dosdevices/t:"
kaju_wine_set_reg 'HKLM\Software\Wine\Drives' 't:' REG_SZ hd
kaju_wine_start_server
mkdir -p "$WINEPREFIX/drive_c/tests"
cp "$exe" "$WINEPREFIX/drive_c/tests/"
cd "$WINEPREFIX/drive_c/tests"
KAJU_WIPE_DRIVE=T wine "C:\\tests\\${exe##*/}" "$@"
rc=$?
left=$(ls -A "$volume")
if [ -n "$left" ]; then
    echo "FAIL: files left on the test volume: $left" >&2
    rc=1
fi
exit $rc
