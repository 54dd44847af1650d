#!/usr/bin/env bash
# Runs the tests of a build folder under a display of their own and lists,
# after the run, every skipped test case and every Wine event that a passing
# test could hide (sessions started again, processes killed or crashed after
# their last check). tools/test.sh builds first, then runs this.
#   tools/run-tests.sh build-dir [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# ctest reads relative output paths from the build folder: make it absolute.
build=$(cd "$1" && pwd); shift

t=$SECONDS
# The log is this run's own, so suites running at once do not list each
# other's events.
export KAJU_BOOT_LOG=$build/wine-boot.log
rm -f "$KAJU_BOOT_LOG"
junit=$build/test-results.xml
rm -f "$junit"
# Most tests spend their time waiting (for a window to be drawn, a serial
# line's time-out, the helper's pauses), not computing: on 2 cores six tests
# at once end the suite in about half the time two take. Through qemu-user
# a test computes several times as long, so fewer share a core. A bound
# keeps the prefixes of a large machine within its memory.
# KAJU_TEST_JOBS sets the number; a -j among the arguments wins.
jobs_per_core=3
[ "$("$top/tools/i386-exec.sh" --check 2>/dev/null)" = "32-bit programs: native" ] || jobs_per_core=2
jobs=${KAJU_TEST_JOBS:-$(( $(nproc) * jobs_per_core ))}
[ "$jobs" -le 32 ] || jobs=32
rc=0
# A filter that matches nothing is an error, not an empty success. ctest
# keeps only the first kilobyte of a passing test's output unless told
# otherwise, and the skips of a test are often at its end: all is kept.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --no-tests=error \
        --test-output-size-passed 16777216 --test-output-size-failed 16777216 \
        --output-junit "$junit" "$@" || rc=$?
printf '[%s] %-24s %4d s\n' "$(date +%H:%M:%S)" "tests" $((SECONDS - t)) >&2
python3 "$top/tools/test-summary.py" "$junit"
if [ -s "$KAJU_BOOT_LOG" ]; then
    echo "Wine events during the run (sessions started again, processes ended after their last check):"
    sed 's/^/  /' "$KAJU_BOOT_LOG"
fi
exit $rc
