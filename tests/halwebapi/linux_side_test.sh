#!/usr/bin/env bash
# halwebapi.exe fed from the Linux side: its standard input is then not a
# Windows pipe, and the end of that input must end the host cleanly.
set -uo pipefail
host=$1 testlib=$2
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env halwebapi_linux_side || exit 1
dir=$WINEPREFIX/drive_c/hal
mkdir -p "$dir" && cp "$host" "$testlib" "$dir/"
cd "$dir"
failed=0 passed=0
check() { # description expected actual
    if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
        echo "FAIL: $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"; failed=$((failed + 1)); fi
}
run_host() { timeout 60 wine 'C:\hal\halwebapi.exe' "$@"; }

out=$(run_host </dev/null); rc=$?
check "empty input: exit code" 0 "$rc"
check "empty input: no output" "" "$out"

out=$(printf 'foo' | run_host); rc=$?
check "input that ends without exit: exit code" 0 "$rc"
check "input that ends without exit: the reply" $'{\n   "error" : {\n      "code" : 404,\n      "message" : "Command foo not found"\n   }\n}' "$out"

# The writer outlives the host (the last request comes after "exit").
{ printf 'start haltestlib'; sleep 1
  printf 'exec KPM_LibVersion {"params":[{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"int","dir":"out"}]}'; sleep 1
  printf 'exit'; sleep 1; printf 'foo' 2>/dev/null; } | run_host >replies.txt
rc=${PIPESTATUS[1]}
out=$(tr -d '\n ' <replies.txt)
check "requests through a Linux pipe: exit code" 0 "$rc"
check "requests through a Linux pipe: replies, none after exit" \
    '{"library":"haltestlib","status":"started"}{"dll":"haltestlib.dll","function":"KPM_LibVersion","params":[{"dir":"out","id":"","size":1,"type":"int","value":2},{"dir":"out","id":"","size":1,"type":"int","value":5},{"dir":"out","id":"","size":1,"type":"int","value":0},{"dir":"out","id":"","size":1,"type":"int","value":0}]}' \
    "$out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
