#!/usr/bin/env bash
# Installs real programs (install_view_fixtures.sh) into a fresh prefix, then
# runs the installed-programs view test program.
#   programs_view_test.sh view-test.exe fixtures-folder
set -uo pipefail
check=$1 sources=$2
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/install_view_fixtures.sh"
kaju_wine_env inventory_programs_view || exit 1
cd "$KAJU_TEST_AREA" || exit 1
install_view_fixtures "$sources"

cp "$check" "$drive/"
wine "C:\\fixtures\\$(basename "$check")" </dev/null >"$KAJU_TEST_OUT/view.log" 2>&1
rc=$?
awk '{ sub(/\r$/, "") } /^\[ *(RUN|OK|PASSED|FAILED|SKIPPED)|Failure|Which is|Expected|error|Value of/ { print }' \
    "$KAJU_TEST_OUT/view.log" >&2
grep -q '^\[  PASSED  \] [1-9]' "$KAJU_TEST_OUT/view.log" || failed=1
# A kill by Wine's server after a passing summary is a listed Wine event,
# not a failure (as for every GoogleTest program the harness runs).
kaju_gtest_verdict "$rc" "$KAJU_TEST_OUT/view.log" "$(basename "$check")" || failed=1
exit $failed
