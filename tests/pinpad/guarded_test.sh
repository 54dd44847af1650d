#!/usr/bin/env bash
# The serial and device cases once more, driven by pinpad_drive built over
# the library's code with the compiler's overflow checks: each case must
# pass there too, so a copy past the end of a stack buffer or into one of a
# known size shows as the driver's end instead of passing unseen.
#   guarded_test.sh pinpad_drive.exe hpinpad.dll cases-folder
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failed=0
for folder in serial devices; do
    echo "== $folder cases"
    bash "$here/serial_test.sh" "$1" "$2" "$3/$folder" || failed=1
done
exit "$failed"
