#!/usr/bin/env bash
# Runs one Windows test program under Wine in a fresh prefix of its own (the
# ctest emulator). The program runs from C:\tests; the host files named in
# KAJU_TEST_DATA (colon-separated) are copied into C:\testdata and those in
# KAJU_TEST_DLLS into C:\tests. See wine-env.sh for the environment.
#   wine-run.sh program.exe [args...]
set -uo pipefail
. "$(dirname "$0")/wine-env.sh"

prog=$1; shift
kaju_wine_env "$(basename "$prog" .exe)" || exit 1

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
# A program that dies under Wine (a stack overflow, say) can still end with
# exit code 0 here, so a GoogleTest program passes only when it also printed
# its closing summary.
log=$KAJU_TEST_AREA/gtest.out
# Wine's own diagnoses (a window that no display driver could create, the
# desktop's explorer that failed to start) go to stderr beside the output.
WINEDEBUG="$WINEDEBUG,err+winediag" wine "C:\\tests\\${prog##*/}" "$@" | tee "$log"
rc=${PIPESTATUS[0]}
passed_summary() { grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; }
if [ "$rc" -eq 137 ] && passed_summary; then
    # Wine's server sends SIGKILL to a process that takes over a second to
    # go once it has ended; on a loaded, emulated machine that can be one
    # whose every test had already passed.
    echo "wine-run: ${prog##*/} passed, then Wine's server killed it while it was exiting" >&2
    rc=0
elif [ "$rc" -eq 139 ] && passed_summary; then
    # A fault in the program's own code, exit code included, is a Windows
    # exception that Wine reports and turns into the exit code 0xC0000005;
    # a Unix SIGSEGV of the loader after the closing summary is Wine's own
    # process teardown failing (seen once on a loaded machine).
    echo "wine-run: ${prog##*/} passed, then Wine's loader crashed while the process was exiting" >&2
    rc=0
elif [ "$rc" -eq 0 ] && ! passed_summary; then
    echo "wine-run: ${prog##*/} ended without GoogleTest's closing summary (it crashed or was cut short)" >&2
    rc=1
fi
exit "$rc"
