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

t=$SECONDS
# Sessions that the harness had to start twice are listed after the run; the
# log is this run's own, so suites running at once do not list each other's.
export KAJU_BOOT_LOG=$build/wine-boot.log
rm -f "$KAJU_BOOT_LOG"
junit=$build/test-results.xml
rm -f "$junit"
rc=0
# A display of our own for the GUI tests, whatever the caller has.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --output-junit "$junit" "$@" || rc=$?
printf '[%s] %-24s %4d s\n' "$(date +%H:%M:%S)" "tests" $((SECONDS - t)) >&2
python3 "$top/tools/test-summary.py" "$junit"
if [ -s "$KAJU_BOOT_LOG" ]; then
    echo "Wine sessions that did not boot at their first start:"
    sed 's/^/  /' "$KAJU_BOOT_LOG"
fi
echo "$mode"
exit $rc
