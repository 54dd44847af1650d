#!/usr/bin/env bash
# Runs the host benchmark under Wine with halwebapi.exe and its test library beside it.
#   benchmarks/halwebapi/run.sh [build folder] [request count]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
export KAJU_TEST_DLLS="$build/halwebapi/halwebapi.exe:$build/tests/halwebapi/haltestlib.dll"
exec "$root/tests/harness/wine-run.sh" "$build/benchmarks/halwebapi/halwebapi_bench.exe" "${2:-10000}"
