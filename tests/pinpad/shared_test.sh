#!/usr/bin/env bash
# Sharing one port between processes: the shared block's records, channels,
# port lock and library-busy word, seen by several driver processes at once.
#   shared_test.sh pinpad_drive.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/pinpad-env.sh"
driver=$1

pp_setup pinpad_shared "$PP_DIR/cases/abecs" "$driver" || exit 1
out=$KAJU_TEST_OUT
passed=0 failed=0

check() {   # description output-file expected-line...
    local what=$1 file=$2 line bad=0; shift 2
    for line in "$@"; do
        grep -qxF -- "$line" "$file" || { echo "  missing: $line" >&2; bad=1; }
    done
    if [ $bad -eq 0 ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: $what" >&2; sed 's/^/    /' "$file" >&2; failed=$((failed + 1))
    fi
}

# 1. A second process sees the record written by the first: the port name,
#    the first process's channel with its handle, the length form it set.
echo 'expect-nothing 100' >"$out/idle.sim"
pp_sim_begin "$out/idle.sim"
pp_drive open COM7 19200 form 0 signal a_open wait b_done close >"$out/a1" &
a=$!
pp_drive wait a_open attach COM7 record signal b_done >"$out/b1"
wait $a
pp_sim_result >/dev/null
check "second process sees the first's record" "$out/b1" \
    "attach status=0" \
    "record no=0 name=COM7 channels=2 form=0 mode=0 busy=0 baud=0 idle=[                     HALVEX     ]"
grep -q '^channel [0-7] pid=[0-9]* handle=set self=0$' "$out/b1" \
    && passed=$((passed + 1)) || { echo "FAIL: first process's channel with handle" >&2; failed=$((failed + 1)); }

# 2. While one process's pending operation holds its bit in the busy word,
#    every export of another process answers 1, a poll of another operation 2.
pp_sim_begin "$out/idle.sim"
pp_drive open COM7 19200 start 0x20 signal p_started wait p_checked finish 0x20 lockstate close >"$out/a2" &
a=$!
pp_drive wait p_started attach COM7 alive silent poll 0x100 lockstate >"$out/b2"
pp_drive signal p_checked >/dev/null
wait $a
pp_sim_result >/dev/null
check "busy word keeps other processes out" "$out/b2" \
    "alive status=1" "silent status=1" "poll status=2" "lockstate status=0 busy=32 portbusy=0"
check "pending operation finished by its owner" "$out/a2" \
    "start status=0" "finish status=0" "lockstate status=0 busy=0 portbusy=0"

# 3. A call during another process's call waits for the port lock and then
#    runs. The second process is started first and waits for the device to
#    see the first call's frame; the device holds back its acknowledgement
#    until the second process has written its "CALL" trace line (just before
#    it takes the lock); the shared trace then shows the second call entering
#    only after the first one left, though it was made before.
lock_trace=$WINEPREFIX/drive_c/locktrace
mkdir -p "$lock_trace"
cat >"$out/slow.sim" <<SIM
expect-frame "MT10"
touch $lock_trace/alive-seen
wait-file second-calling
send 06
SIM
rm -f "$PP_SIM/second-calling"
pp_sim_begin "$out/slow.sim"
pp_drive trace 1 'C:\locktrace\' attach COM7 signal b_ready waitfile 'C:\locktrace\alive-seen' \
    start 0x20 finish 0x20 >"$out/b3" &
b=$!
pp_drive wait b_ready trace 1 'C:\locktrace\' open COM7 19200 alive close >"$out/a3" &
a=$!
pp_wait_until "the second call is made" grep -rqs 'pendingStart@ *[0-9]*|CALL$' "$lock_trace"
touch "$PP_SIM/second-calling"
wait $a
wait $b
echo "sim $(pp_sim_result)" >>"$out/b3"
# The order of the calls' lines in the shared trace (one per line).
cat "$lock_trace"/* | sed -n \
    -e 's/.*KPM_AliveTest@ *[0-9]*|\(OUT\).*/first-out/p' \
    -e 's/.*pendingStart@ *[0-9]*|\(CALL\|IN\)$/second-\1/p' >"$out/order3"
check "a call during another's call waits for the port lock" "$out/b3" \
    "waitfile status=0" "start status=0" "finish status=0" "sim ok"
check "the first call is not disturbed" "$out/a3" "alive status=0"
printf '%s\n' second-CALL first-out second-IN | cmp -s - "$out/order3" \
    && passed=$((passed + 1)) \
    || { echo "FAIL: the second call enters after the first one leaves" >&2
         sed 's/^/    /' "$out/order3" >&2; failed=$((failed + 1)); }

# 4. Eight processes fill a record's channels; a ninth gets status 3.
pids=()
for n in 1 2 3 4 5 6 7 8; do
    pp_drive attach COM7 signal n$n wait n_end >"$out/n$n" &
    pids+=($!)
done
pp_drive wait n1 wait n2 wait n3 wait n4 wait n5 wait n6 wait n7 wait n8 \
    attach COM7 alive signal n_end >"$out/n9"
wait "${pids[@]}"
check "ninth process on one port" "$out/n9" "attach status=3" "alive status=3"
check "eighth process on one port" "$out/n8" "attach status=0"

# 5. The last process to leave frees the record; the next port reuses it.
pp_drive attach COM9 signal r_hold wait r_end >"$out/r0" &
holder=$!
pp_drive wait r_hold attach COM7 record leave record >"$out/r1"
pp_drive attach COM8 record signal r_end >"$out/r2"
wait $holder
check "record freed by the last process" "$out/r1" \
    "record no=1 name=COM7 channels=1 form=1 mode=0 busy=0 baud=0 idle=[                     HALVEX     ]" \
    "record none"
check "freed record reused" "$out/r2" \
    "record no=1 name=COM8 channels=1 form=1 mode=0 busy=0 baud=0 idle=[                     HALVEX     ]"

# 6. A second process opening the same port shares the first one's handle
#    (duplicated) and sends nothing; its commands reach the device through it.
cat >"$out/share.sim" <<'SIM'
include device_open
expect-frame "MT10"
send 06
include device_close
expect-nothing 300
SIM
pp_sim_begin "$out/share.sim"
pp_drive kopen COM7 signal s_open wait s_done kclose >"$out/a6" &
a=$!
pp_drive wait s_open kopen COM7 record alive kclose signal s_done >"$out/b6"
wait $a
echo "sim $(pp_sim_result)" >>"$out/b6"
check "second process shares the open port" "$out/b6" \
    "kopen status=0 open=1 std=1" "alive status=0" "kclose status=0 open=0 std=0" "sim ok" \
    "record no=0 name=COM7 channels=2 form=1 mode=0 busy=0 baud=19200 idle=[    KPM  S30         HALVEX     ]"
check "first process closes last" "$out/a6" "kopen status=0 open=1 std=1" "kclose status=0 open=0 std=0"

# 7. A fault inside one process's export (caught by that process, which goes
#    on running) leaves neither the busy word nor the port lock to the others.
pp_sim_begin "$out/idle.sim"
pp_drive open COM7 19200 fault signal f_done wait f_checked close >"$out/a7" &
a=$!
pp_drive wait f_done attach COM7 lockstate signal f_checked >"$out/b7"
wait $a
pp_sim_result >/dev/null
check "the faulting process caught its fault" "$out/a7" "fault caught=1"
check "another process finds the port free after a fault" "$out/b7" \
    "lockstate status=0 busy=0 portbusy=0"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
