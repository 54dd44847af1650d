#!/usr/bin/env bash
# The whole test suite: set-up, build, then every test under Wine with a
# virtual display. Every test runs once; one failure fails the run.
#   tools/test.sh [ctest arguments...]     (e.g. -R core_, -j 2)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KAJU_BUILD_DIR:-$top/build}
"$top/tools/build.sh" "$build"

# Wine runs our 32-bit programs natively or through qemu-user; with neither
# there is nothing to test, and that is a failure, not an empty success.
if ! mode=$("$top/tools/i386-exec.sh" --check); then
    echo "tests: not run, since 32-bit programs cannot run on this machine (the build is complete)." >&2
    exit 1
fi

rc=0
"$top/tools/run-tests.sh" "$build" "$@" || rc=$?
echo "$mode"
exit $rc
