#!/usr/bin/env bash
# Runs the secure-delete benchmark on a disk-backed file system: a 1 GB ext4
# image on the build folder's disk, loop-mounted and mapped to S: in the
# benchmark's own Wine prefix (root needed for the mount; without it the
# benchmark runs in the prefix's temp folder on the build folder's disk).
#   benchmarks/cleaners/run_secure_delete_bench.sh [build folder]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
export KAJU_HARNESS=$root/tests/harness
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env secure_delete_bench || exit 1
exe=$build/benchmarks/cleaners/secure_delete_bench.exe
mkdir -p "$WINEPREFIX/drive_c/bench"
cp "$exe" "$WINEPREFIX/drive_c/bench/"
folder='C:\bench'
image=$build/secure_delete_bench.ext4
mountpoint=$KAJU_TEST_AREA/ext4
unmount() { umount "$mountpoint" 2>/dev/null; rm -f "$image"; kaju_wine_cleanup; }
trap unmount EXIT
if [ "$(id -u)" = 0 ] && truncate -s 1G "$image" && mkfs.ext4 -q -F "$image" &&
    mkdir -p "$mountpoint" && mount -o loop "$image" "$mountpoint"; then
    chmod 777 "$mountpoint"
    ln -sfn "$mountpoint" "$WINEPREFIX/dosdevices/s:"
    kaju_wine_set_reg 'HKLM\Software\Wine\Drives' s: REG_SZ hd
    folder='S:\'
    echo "file system: $(stat -f -c %T "$mountpoint") (loop image on $(df --output=source "$build" | tail -1))"
else
    echo "file system: $(stat -f -c %T "$WINEPREFIX") (no loop mount)"
fi
cd "$WINEPREFIX/drive_c/bench"
wine 'C:\bench\secure_delete_bench.exe' "$folder"
