#!/usr/bin/env bash
# Checks the kind of each deliverable, hpinpad's double export names and that
# no MinGW runtime DLL has to travel with any of them.
set -uo pipefail
unin=$1 helper=$2 dll=$3 host=$4 about=$5
failed=0 passed=0
check() { # description command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}
kind_is() { file -b "$1" | grep -q "^$2"; }

check "KajuUnin is a GUI program"       kind_is "$unin"   "PE32 executable (GUI) Intel 80386"
check "KajuUninHelper is a GUI program" kind_is "$helper" "PE32 executable (GUI) Intel 80386"
check "qrdsobre is a GUI program"       kind_is "$about"  "PE32 executable (GUI) Intel 80386"
check "halwebapi is a console program"  kind_is "$host"   "PE32 executable (console) Intel 80386"
check "hpinpad is a DLL"                kind_is "$dll"    "PE32 executable (DLL)"

exports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
check "hpinpad exports TLX_VersionGet"     grep -qE '\] TLX_VersionGet$' <<<"$exports"
check "hpinpad exports _TLX_VersionGet@8"  grep -qE '\] _TLX_VersionGet@8$' <<<"$exports"
# Every export comes in both forms, except the Java bridge's, which a JVM
# finds by their decorated names only.
plain=$(grep -cE '^\s*\[ *[0-9]+\] [A-Za-z][A-Za-z0-9_]*$' <<<"$exports")
decorated=$(grep -vE '\] _Java_' <<<"$exports" | grep -cE '^\s*\[ *[0-9]+\] _[A-Za-z0-9_]+@[0-9]+$')
check "hpinpad has as many decorated as plain names ($plain/$decorated)" test "$plain" -eq "$decorated"
check "hpinpad exports the Java bridge decorated only" \
    bash -c 'grep -qE "\] _Java_halvex_pinpad_HPPNative_[A-Za-z0-9_]+@[0-9]+$" <<<"$1" && ! grep -qE "\] Java_" <<<"$1"' _ "$exports"

for exe in "$unin" "$helper" "$dll" "$host" "$about"; do
    imports=$(i686-w64-mingw32-objdump -p "$exe" | grep 'DLL Name' | tr 'A-Z' 'a-z')
    check "$(basename "$exe") imports no MinGW runtime" \
        bash -c '! grep -qE "libstdc|libgcc|libwinpthread|mingw" <<<"$1"' _ "$imports"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
