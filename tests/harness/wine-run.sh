#!/usr/bin/env bash
# Runs one Windows test program under Wine in a fresh prefix of its own (the
# ctest emulator). The program runs from C:\tests; the host files named in
# KAJU_TEST_DATA (colon-separated) are copied into C:\testdata and those in
# KAJU_TEST_DLLS into C:\tests. See wine-env.sh for the environment.
#   wine-run.sh program.exe [args...]
set -uo pipefail
. "$(dirname "$0")/wine-env.sh"

prog=$1; shift
# A program shared by several tests gets an area named after each test.
kaju_wine_env "${KAJU_TEST_NAME:-$(basename "$prog" .exe)}" || exit 1

tests=$WINEPREFIX/drive_c/tests
mkdir -p "$tests" "$WINEPREFIX/drive_c/testdata"
cp "$prog" "$tests/" || exit 1
IFS=: read -r -a data <<<"${KAJU_TEST_DATA:-}"
for f in "${data[@]}"; do
    [ -n "$f" ] && { cp -r "$f" "$WINEPREFIX/drive_c/testdata/" || exit 1; }
done
IFS=: read -r -a dlls <<<"${KAJU_TEST_DLLS:-}"
for f in "${dlls[@]}"; do
    [ -n "$f" ] && { cp "$f" "$tests/" || exit 1; }
done

cd "$tests"
if [ "${KAJU_GTEST:-0}" != 1 ]; then
    wine "C:\\tests\\${prog##*/}" "$@"
    exit
fi
# Its output is kept for the verdict (kaju_gtest_verdict in wine-env.sh).
log=$KAJU_TEST_AREA/gtest.out
# Wine's own diagnoses (a window that no display driver could create, the
# desktop's explorer that failed to start) go to stderr beside the output.
WINEDEBUG="$WINEDEBUG,err+winediag" wine "C:\\tests\\${prog##*/}" "$@" | tee "$log"
kaju_gtest_verdict "${PIPESTATUS[0]}" "$log" "${prog##*/}"
