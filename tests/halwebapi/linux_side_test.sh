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

# Requests through a Linux pipe whose writer outlives the host: each request
# is written once the reply to the previous one has arrived, and the writer
# stays open after "exit", so only that command can end the host.
replies_in() { local n; n=$(grep -c '^}$' replies.txt 2>/dev/null); echo "${n:-0}"; }
# Until that many replies arrived, the host ended or 30 seconds passed (far
# above a reply's time, the host's three-second completion wait included, and
# below the host's own time limit): a host that never answers fails the check
# instead of holding the test.
wait_for_replies() { # count
    local deadline=$((SECONDS + 30))
    while [ "$(replies_in)" -lt "$1" ] && kill -0 "$host_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.1
    done
}
rm -f requests.fifo replies.txt && mkfifo requests.fifo
trap '' PIPE  # a host gone early fails the checks, not the script
run_host <requests.fifo >replies.txt &
host_pid=$!
exec 3>requests.fifo
printf 'start haltestlib' >&3; wait_for_replies 1
printf 'exec KPM_LibVersion {"params":[{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"int","dir":"out"}]}' >&3
wait_for_replies 2
# A call whose JSON never closes: a Linux pipe cannot be peeked, yet the
# call is answered after the completion wait and the next request stands alone.
printf 'exec KPM_LibVersion {"params":[' >&3
wait_for_replies 3
printf 'foo' >&3
wait_for_replies 4
printf 'exit' >&3
wait "$host_pid"; rc=$?
exec 3>&-
out=$(tr -d '\n ' <replies.txt)
check "requests through a Linux pipe: exit code" 0 "$rc"
check "requests through a Linux pipe: replies, none after exit" \
    '{"library":"haltestlib","status":"started"}{"dll":"haltestlib.dll","function":"KPM_LibVersion","params":[{"dir":"out","id":"","size":1,"type":"int","value":2},{"dir":"out","id":"","size":1,"type":"int","value":5},{"dir":"out","id":"","size":1,"type":"int","value":0},{"dir":"out","id":"","size":1,"type":"int","value":0}]}{"error":{"code":407,"message":"InvalidJSONformat:{\"params\":["}}{"error":{"code":404,"message":"Commandfoonotfound"}}' \
    "$out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
