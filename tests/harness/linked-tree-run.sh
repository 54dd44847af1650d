#!/usr/bin/env bash
# Runs test programs with a folder tree that holds a linked folder, for a
# Wine that cannot make junctions (FSCTL_SET_REPARSE_POINT): a directory
# symbolic link in the prefix, which Wine reports as a reparse point. The
# tree (C:\kaju_linked) is the one testsupport::LinkedFolderTree describes;
# KAJU_LINKED_TREE names it. Every program must pass its filtered tests
# without skipping.
#   linked-tree-run.sh gtest-filter program.exe...
set -uo pipefail
. "$(dirname "$0")/wine-env.sh"
filter=$1; shift
kaju_wine_env linked_tree || exit 1

tree=$WINEPREFIX/drive_c/kaju_linked
mkdir -p "$tree/walk/real" "$tree/target/setup" "$WINEPREFIX/drive_c/tests"
head -c 10 /dev/zero >"$tree/walk/real/a.bin"
head -c 5000 /dev/zero >"$tree/target/big.bin"
ln -s ../target "$tree/walk/link"
cd "$WINEPREFIX/drive_c/tests"

KAJU_LINKED_TREE='C:\kaju_linked' kaju_run_gtest_programs "$filter" "$@"
