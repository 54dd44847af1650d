#!/usr/bin/env bash
# Hunter mode's uninstall dialog on the files of programs that real setups
# installed into a fresh prefix (install_view_fixtures.sh: a Windows
# Installer package built by wixl and installed by Wine's msiexec, and NSIS
# programs); the check program then runs the dialog on each program's file.
#   hunter_package_test.sh check.exe inventory-fixtures-folder
set -uo pipefail
check=$1 sources=$2
. "$KAJU_HARNESS/wine-env.sh"
. "$KAJU_HARNESS/../inventory/install_view_fixtures.sh"
kaju_wine_env uninstall_hunter_package || exit 1
install_view_fixtures "$sources"
[ "$failed" = 0 ] || exit 1

cp "$check" "$drive/"
wine "C:\\fixtures\\$(basename "$check")" </dev/null >"$KAJU_TEST_OUT/check.log" 2>&1
rc=$?
awk '{ sub(/\r$/, "") } /^\[ *(RUN|OK|PASSED|FAILED|SKIPPED)|Failure|Which is|Expected|Value of/ { print }' \
    "$KAJU_TEST_OUT/check.log" >&2
failed=0
grep -q '^\[  PASSED  \] [1-9]' "$KAJU_TEST_OUT/check.log" || failed=1
kaju_gtest_verdict "$rc" "$KAJU_TEST_OUT/check.log" "$(basename "$check")" || failed=1
exit $failed
