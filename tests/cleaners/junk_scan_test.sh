#!/usr/bin/env bash
# Runs the junk scan and deletion tests on a drive of their own: a 32 MB
# tmpfs mounted here and mapped to T: in the test's Wine prefix as a fixed
# disk. A symbolic link on it, "offdrive", leads to a folder off the drive
# that holds junk no scan may list or delete. The mount goes away when the
# script ends.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1; shift
kaju_skip_unless_root "junk scan tests"
kaju_wine_env junk_scan || exit 1
trap kaju_wine_cleanup EXIT
kaju_test_drive t 32 || exit 1
volume=$KAJU_TEST_VOLUME
outside=$KAJU_TEST_AREA/outside
mkdir -p "$outside"
echo junk >"$outside/off.tmp"
touch -a -d '3 days ago' "$outside/off.tmp"
ln -s "$outside" "$volume/offdrive"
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
