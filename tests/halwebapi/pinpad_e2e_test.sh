#!/usr/bin/env bash
# halwebapi.exe driving the real hpinpad.dll against the PIN-pad simulator on a
# real serial line (a pty registered as COM7), fed request by request from the
# Linux side the way a client process feeds it.
#   pinpad_e2e_test.sh halwebapi.exe hpinpad.dll
# The host wraps every "exec" in the library's candle lock/unlock: the open
# greets the device and the unlock that follows closes the port in candle mode;
# every later request's lock reopens the port without a word to the device and
# its unlock closes it again; the real close says goodbye and clears the saved
# port, so the requests after it lock nothing.
set -uo pipefail
host=$1 dll=$2
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/../pinpad/pinpad-env.sh"
. "$(dirname "$0")/host-env.sh"

hal_setup halwebapi_pinpad_e2e "$host" "$dll" || exit 1

# What the device must see, byte for byte: the first opener's greeting, the
# alive test, the goodbye with the idle text, then silence (the candle opens
# and closes around every request send nothing, and neither does anything
# after the close).
script=$KAJU_TEST_AREA/e2e.sim
cat >"$script" <<'EOF'
include device_open
expect-frame "MT10"
send 06
include device_close
expect-nothing 1500
EOF
pp_sim_begin "$script"

# The host runs as a coprocess (see ask).
cd "$hal_dir"
coproc HOST { HPINPAD_TRACE='1;C:\trace\;hp' timeout 120 wine 'C:\hal\halwebapi.exe' 2>/dev/null; }

status='{"id":"status","type":"uint","dir":"out"}'
port='{"id":"port","type":"string","dir":"in","size":8,"value":"COM7"}'
reply_of() { # function params... -> the expected compact reply
    local function=$1; shift
    local IFS=,
    printf '{"dll":"hpinpad.dll","function":"%s","params":[%s]}' "$function" "$*"
}
out_int() { printf '{"dir":"out","id":"%s","size":1,"type":"int","value":%s}' "$1" "$2"; }
port_reply='{"dir":"in","id":"port","size":8,"type":"string","value":"COM7"}'

check "start with the port" '{"library":"hpinpad","status":"started"}' "$(ask 'start hpinpad COM7')"

check "open inside a lock/unlock that find nothing saved yet" \
    "$(reply_of KPM_OpenSerial "$port_reply" "$(out_int status 0)")" \
    "$(ask "exec KPM_OpenSerial {\"params\":[$port,$status]}")"

check "alive test: the lock reopens the port in candle mode" \
    "$(reply_of KPM_AliveTest "$(out_int status 0)")" \
    "$(ask "exec KPM_AliveTest {\"params\":[$status]}")"

check "library version through out integers" \
    "$(reply_of KPM_LibVersion "$(out_int major 2)" "$(out_int minor 5)" "$(out_int patch 0)" "$(out_int status 0)")" \
    "$(ask "exec KPM_LibVersion {\"params\":[{\"id\":\"major\",\"type\":\"uint\",\"dir\":\"out\"},{\"id\":\"minor\",\"type\":\"uint\",\"dir\":\"out\"},{\"id\":\"patch\",\"type\":\"uint\",\"dir\":\"out\"},$status]}")"

check "the real close" \
    "$(reply_of KPM_CloseSerial "$(out_int status 0)")" \
    "$(ask "exec KPM_CloseSerial {\"params\":[$status]}")"

# After the close nothing is saved: lock and unlock pass without opening, and
# the device call finds the port closed (1001) without a byte on the line.
check "after the close the candle does not reopen the port" \
    "$(reply_of KPM_AliveTest "$(out_int status 1001)")" \
    "$(ask "exec KPM_AliveTest {\"params\":[$status]}")"

printf 'exit' >&"${HOST[1]}"
host_pid=$HOST_PID
wait "$host_pid"; rc=$?
check "exit ends the host" 0 "$rc"

check "the simulator saw exactly the session's bytes" ok "$(pp_sim_result)"

# The candle pair traces into the library's trace log at level 1.
traces=$(cat "$WINEPREFIX"/drive_c/trace/* 2>/dev/null | tr -d '\r')
lock_lines() { printf '%s\n' "$traces" | grep -E "TLX_IMP_Candle$1@ *[0-9]+\|$2" | wc -l; }
# Five requests: the open's lock and everything after the close find no saved
# port; the three locks in between reopen the port.
check "lock traced on every request" 5 "$(lock_lines Lock 'IN - 0 - \[COM7\]')"
check "every lock succeeded" 5 "$(lock_lines Lock 'OUT - Result: 0')"
check "every unlock succeeded" 5 "$(lock_lines Unlock 'OUT - Result: 0')"
check "the unlocks after the open, the alive test and the version close in candle mode" 3 \
    "$(printf '%s\n' "$traces" | grep -cF 'PP_CloseFast[')"
check "the three locks after them reopen without greeting" 3 \
    "$(printf '%s\n' "$traces" | grep -cF 'PP_OpenHandleFast[')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
