#!/usr/bin/env bash
# The whole test suite: set-up, build, then every test under Wine with a
# virtual display.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KAJU_BUILD_DIR:-$top/build}
"$top/tools/build.sh" "$build"

t=$SECONDS
# A display of our own for the GUI tests, whatever the caller has.
rc=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@" || rc=$?
printf '[%s] %-24s %4d s\n' "$(date +%H:%M:%S)" "tests" $((SECONDS - t)) >&2
exit $rc
