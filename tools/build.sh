#!/usr/bin/env bash
# Set-up and build: machine packages, cross-built dependencies, the
# CMake build of every program and test. Safe to run again; prints the time of
# each stage.
#   tools/build.sh [build-dir]      (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

stage() { printf '[%s] %-24s %4d s\n' "$(date +%H:%M:%S)" "$1" "$2" >&2; }

t=$SECONDS
"$top/tools/setup-machine.sh"
stage "machine packages" $((SECONDS - t))

t=$SECONDS
"$top/deps/refresh-lists.sh"
deps=$("$top/deps/build-deps.sh" | tail -n 1)
stage "dependencies" $((SECONDS - t))

t=$SECONDS
if "$top/tools/i386-exec.sh" --check >/dev/null 2>&1; then
    "$top/tests/harness/wine-template.sh" win64 >/dev/null
    "$top/tests/harness/wine-template.sh" win32 >/dev/null
    stage "wine prefixes" $((SECONDS - t))
else
    echo "build: no Wine prefixes, since 32-bit programs cannot run here (see above)" >&2
fi

t=$SECONDS
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/deps/toolchain-i686-mingw.cmake" \
    -DKAJU_DEPS_PREFIX="$deps" >/dev/null
# KAJU_BUILD_JOBS bounds the compile jobs on a shared machine.
cmake --build "$build" -j "${KAJU_BUILD_JOBS:-$(nproc)}"
stage "build" $((SECONDS - t))
