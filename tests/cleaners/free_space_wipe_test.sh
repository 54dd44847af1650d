#!/usr/bin/env bash
# Runs the free-space wipe tests on a volume of their own: a 64 MB tmpfs
# mounted here and mapped to T: in the test's Wine prefix as a fixed disk
# (never a drive backed by the host's disk). The mount goes away when the
# script ends.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1; shift
kaju_skip_unless_root "free-space wipe tests"
kaju_wine_env free_space_wipe || exit 1
trap kaju_wine_cleanup EXIT
kaju_test_drive t 64 || exit 1
volume=$KAJU_TEST_VOLUME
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
