#!/usr/bin/env bash
# Table of simulator scripts: each case file in the folder runs the driver
# against the simulator on a real serial line (a pty registered as COM7).
#   serial_test.sh pinpad_drive.exe hpinpad.dll cases-folder [case-name-pattern]
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/pinpad-env.sh"
driver=$1 dll=$2 cases=$3 pattern=${4:-}

pp_setup pinpad_serial "$cases" "$driver" "$dll" || exit 1

passed=0 failed=0
for case in "$cases"/*.case; do
    name=$(basename "$case" .case)
    [ -n "$pattern" ] && [[ $name != *$pattern* ]] && continue
    if pp_run_case "$case"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $name ($(head -1 "$case" | sed 's/^# //'))" >&2
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
