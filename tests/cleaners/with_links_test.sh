#!/usr/bin/env bash
# Runs test cases that need symbolic links (this Wine makes none itself, but
# shows a Unix symbolic link as a reparse point): C:\kaju-links holds
# folder-link, leading to C:\kaju-link-target, file-link, leading to
# C:\kaju-link-target\file.txt, and holder-1..3, real folders that each hold
# a link "kaju-link" to C:\kaju-link-target. A test moves a holder to where
# it needs a link (Wine moves what a link leads to, never the link itself).
#   with_links_test.sh <windows version or -> <test program> [gtest arguments]
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
version=$1 exe=$2; shift 2
[ "$version" = - ] || export KAJU_WINE_VERSION=$version
kaju_wine_env with_links || exit 1
trap kaju_wine_cleanup EXIT
c=$WINEPREFIX/drive_c
mkdir -p "$c/kaju-links" "$c/kaju-link-target/inner"
echo keep >"$c/kaju-link-target/file.txt"
echo "keep too" >"$c/kaju-link-target/inner/photo.jpg"
touch -a -d '3 days ago' "$c/kaju-link-target/file.txt" "$c/kaju-link-target/inner/photo.jpg"
for n in 1 2 3; do
    mkdir -p "$c/kaju-links/holder-$n"
    ln -s "$c/kaju-link-target" "$c/kaju-links/holder-$n/kaju-link"
done
ln -s "$c/kaju-link-target" "$c/kaju-links/folder-link"
ln -s "$c/kaju-link-target/file.txt" "$c/kaju-links/file-link"
mkdir -p "$c/tests"
cp "$exe" "$c/tests/"
cd "$c/tests"
wine "C:\\tests\\${exe##*/}" "$@"
rc=$?
if [ ! -f "$c/kaju-link-target/file.txt" ] || [ ! -f "$c/kaju-link-target/inner/photo.jpg" ]; then
    echo "FAIL: a file behind a link was deleted" >&2
    rc=1
fi
exit $rc
