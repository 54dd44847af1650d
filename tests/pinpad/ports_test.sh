#!/usr/bin/env bash
# Port discovery from the registry: present serial ports, the maker's USB
# device ports found through the driver's enumeration or the USB keys.
#   ports_test.sh pinpad_drive.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/pinpad-env.sh"
driver=$1

pp_setup pinpad_ports "$PP_DIR/cases/abecs" "$driver" || exit 1
out=$KAJU_TEST_OUT
passed=0 failed=0

reg() {  # key name type data
    wine reg add "$1" /v "$2" /t "$3" /d "$4" /f /reg:64 </dev/null >/dev/null 2>&1
}
check() {   # description pattern (extended regex, one line of the output)
    if grep -qE -- "$2" "$out/ports"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $1 ($2)" >&2; failed=$((failed + 1))
    fi
}

serial='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
reg "$serial" '\Device\Serial3' REG_SZ COM3
reg "$serial" '\Device\Serial10' REG_SZ COM10
reg "$serial" '\Device\Serial11' REG_SZ COM11
reg "$serial" '\Device\Again3' REG_SZ COM3
# Driver enumeration: kinds 0x70 (COM10) and 0x90 (COM3).
service='HKLM\SYSTEM\CurrentControlSet\services\halvex_usbcdc\Enum'
reg "$service" Count REG_DWORD 2
reg "$service" 0 REG_SZ 'USB\VID_2D5A&PID_0070\INST1'
reg "$service" 1 REG_SZ 'USB\VID_2D5A&PID_0090\INST2'
enum='HKLM\SYSTEM\CurrentControlSet\Enum\USB'
reg "$enum\\VID_2D5A&PID_0070\\INST1\\Device Parameters" PortName REG_SZ COM10
reg "$enum\\VID_2D5A&PID_0090\\INST2\\Device Parameters" PortName REG_SZ COM3
# Kind 0x71 only under the USB keys (no driver instance), COM11.
reg "$enum\\Vid_2d5a&Pid_0071\\SERIAL71\\Device Parameters" PortName REG_SZ COM11
# Kind 0x92: a device whose port is not present.
reg "$enum\\Vid_2d5a&Pid_0092\\GONE\\Device Parameters" PortName REG_SZ COM44

pp_drive listport 1 1024 listport 2 1024 listport 0x70 64 listport 0x71 64 listport 0x90 64 \
    listport 0x92 64 listport 0x55 64 listport 2 16 findport 2 8 findport 2 1 >"$out/ports"
cat "$out/ports"

check "present ports once each, by number" '^listport status=0 count=[0-9]+ text=(COM[0-9]+;)*COM3;(COM[0-9]+;)*COM10;COM11(;COM[0-9]+)*$'
check "all device kinds in text order" '^listport status=0 count=3 text=COM10;COM11;COM3$'
check "kind 0x70 from the driver enumeration" '^listport status=0 count=1 text=COM10$'
check "kind 0x71 from the USB keys" '^listport status=0 count=1 text=COM11$'
check "kind 0x90" '^listport status=0 count=1 text=COM3$'
check "a device port not present" '^listport status=1305 count=64 text=$'
check "unknown kind" '^listport status=1305 count=64 text=$'
check "text longer than the buffer" '^listport status=1304 count=16 text=$'
check "port numbers" '^findport status=0 count=3 ports=10,11,3$'
check "port array too small" '^findport status=1304 count=1 ports=$'

# A port of a known USB device kind is opened without line settings: the
# line keeps the speed it had (a fresh pty: 38400).
reg "$serial" '\Device\Serial7' REG_SZ COM7
reg "$service" Count REG_DWORD 3
reg "$service" 2 REG_SZ 'USB\VID_2D5A&PID_0092\INST7'
reg "$enum\\VID_2D5A&PID_0092\\INST7\\Device Parameters" PortName REG_SZ COM7
cat >"$out/usb.sim" <<'SIM'
include device_open_usb
expect-speed 38400
include device_close
SIM
pp_sim_begin "$out/usb.sim"
pp_drive kopen COM7 kclose >"$out/ports"
echo "sim $(pp_sim_result)" >>"$out/ports"
cat "$out/ports"
check "USB port opened without line settings" '^kopen status=0 open=1 std=1$'
check "USB port session" '^sim ok$'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
