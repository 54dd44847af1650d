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

passed=0
failed=0
for program in "$@"; do
    name=$(basename "$program")
    rm -rf "$share"
    mkdir -p "$share/inner"
    echo text >"$share/inner/file.txt"
    cp "$program" .
    KAJU_UNC_SHARE=1 wine "C:\\tests\\$name" --gtest_filter='UncShare.*' </dev/null >"$KAJU_TEST_OUT/$name.txt" 2>&1
    cat "$KAJU_TEST_OUT/$name.txt"
    if grep -q '^\[  PASSED  \] 1 test' "$KAJU_TEST_OUT/$name.txt"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
