#!/usr/bin/env bash
# The deletion guard's spelling table on a prefix that looks like a machine
# in use: drive W: aimed at C:\Windows through the prefix's dosdevices link
# (Wine opens no file through a letter DefineDosDevice makes; the test adds
# that one itself and checks the guard reads it), and host links to a
# document inside a leftover folder. The test program adds the second
# profile and the redirected Documents through the registry. Every program
# must pass its filtered tests without skipping, and the document must be
# intact afterwards.
#   guard_spellings_test.sh program.exe...
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env guard_spellings || exit 1
c=$WINEPREFIX/drive_c
ln -sfn ../drive_c/windows "$WINEPREFIX/dosdevices/w:"
mkdir -p "$c/kaju_spell/leftover" "$c/kaju_spell/docs" "$c/tests"
echo precious >"$c/kaju_spell/docs/letter.txt"
ln -s ../docs/letter.txt "$c/kaju_spell/leftover/letter-link.txt"
ln -s ../docs "$c/kaju_spell/leftover/docs-link"
cd "$c/tests"
KAJU_GUARD_PREFIX=1 kaju_run_gtest_programs 'GuardSpellings.*' "$@"
rc=$?
if [ "$(cat "$c/kaju_spell/docs/letter.txt" 2>/dev/null)" != precious ]; then
    echo "FAIL: the document behind the links was destroyed" >&2
    rc=1
fi
exit $rc
