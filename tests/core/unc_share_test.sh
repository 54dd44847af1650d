#!/usr/bin/env bash
# Network paths on a real share: the prefix's dosdevices\unc folder makes
# C:\kaju_share reachable as \\kajuhost\share and \\answeringhost\share; the
# files test program then checks both builds' long-path functions on it.
#   unc_share_test.sh files_test.exe files_test_helper.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env core_unc_share || exit 1

share=$WINEPREFIX/drive_c/kaju_share
mkdir -p "$WINEPREFIX/dosdevices/unc/kajuhost" "$WINEPREFIX/dosdevices/unc/answeringhost" "$WINEPREFIX/drive_c/tests"
ln -s ../../../drive_c/kaju_share "$WINEPREFIX/dosdevices/unc/kajuhost/share"
ln -s ../../../drive_c/kaju_share "$WINEPREFIX/dosdevices/unc/answeringhost/share"
cd "$WINEPREFIX/drive_c/tests"

fresh_share() {
    rm -rf "$share"
    mkdir -p "$share/inner"
    echo text >"$share/inner/file.txt"
}
KAJU_UNC_SHARE=1 kaju_run_gtest_programs --before fresh_share 'UncShare.*' "$@"
