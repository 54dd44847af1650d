#!/usr/bin/env bash
# A non-blocking card read started through halwebapi.exe: the host closes the
# port in candle mode after every request, but not while the library's
# card-read worker uses it; the read delivers the card to a later request.
#   card_read_e2e_test.sh halwebapi.exe hpinpad.dll
set -uo pipefail
host=$1 dll=$2
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/../pinpad/pinpad-env.sh"
. "$(dirname "$0")/host-env.sh"

hal_setup halwebapi_card_read_e2e "$host" "$dll" || exit 1

# The device holds its card answer back until the start's request has been
# answered (and so its candle unlock has run).
script=$KAJU_TEST_AREA/card.sim
cat >"$script" <<'EOF'
include device_open
expect-abecs-match "GCR.*"
wait-file start-answered
send-abecs "GCR" "000" ="03101070100"+"_"*76+"00"+"_"*37+"000"+"_"*104+"16411111111111111100001VISACREDITO12345201JOHNDOEXXXXXXXXXXXXXXXXXXX25123105"+"X"*19+"ABCDEFGH123004DATA"
include device_close
expect-nothing 500
EOF
pp_sim_begin "$script"

cd "$hal_dir"
coproc HOST { HPINPAD_TRACE='1;C:\trace\;hp' timeout 300 wine 'C:\hal\halwebapi.exe' 2>/dev/null; }
status='{"id":"status","type":"uint","dir":"out"}'
byte_in() { printf '{"type":"byte","dir":"in","value":%s}' "$1"; }
text_in() { printf '{"type":"string","dir":"in","size":16,"value":"%s"}' "$1"; }
byte_out='{"type":"byte","dir":"out"}'
text_out='{"type":"string","dir":"out","size":256}'
# The status of a reply. (The host's pipes are the coprocess's, which a
# pipeline's subshell does not have: replies are taken into variables.)
status_of() { printf '%s' "$1" | sed -n 's/.*"id":"status","size":1,"type":"int","value":\([0-9]*\)}.*/\1/p'; }

check "start" '{"library":"hpinpad","status":"started"}' "$(ask 'start hpinpad COM7')"
reply=$(ask "exec KPM_OpenSerial {\"params\":[$(text_in COM7),$status]}")
check "open" 0 "$(status_of "$reply")"
reply=$(ask "exec KPM_StartGetEMVCard_NB {\"params\":[$(byte_in 0),$(byte_in 7),$(byte_in 1),$(text_in 000000002000),$(text_in 261217),$(text_in 101501),$(text_in 9999999999),$status]}")
check "the card read starts" 2000 "$(status_of "$reply")"
touch "$PP_SIM/start-answered"

# Polled through the host until the read is over (2001: still reading).
get="exec KPM_GetEMVCard_NB {\"params\":[$byte_out,$byte_out,$byte_out,$byte_out,$byte_out,$text_out,$text_out,$text_out,$text_out,$byte_out,$text_out,$byte_out,$text_out,$text_out,$byte_out,$text_out,{\"type\":\"int\",\"dir\":\"out\"},$text_out,$status]}"
for _ in $(seq 600); do
    reply=$(ask "$get")
    [ "$(status_of "$reply")" != 2001 ] && break
done
check "the card read ends with the card" 2000 "$(status_of "$reply")"
case $reply in
    *'"value":"4111111111111111"'*) passed=$((passed + 1)) ;;
    *) echo "FAIL: the card number reaches the client"; echo "  reply: $reply"; failed=$((failed + 1)) ;;
esac
reply=$(ask "exec KPM_CloseSerial {\"params\":[$status]}")
check "the real close" 0 "$(status_of "$reply")"

printf 'exit' >&"${HOST[1]}"
wait "$HOST_PID"
check "the simulator saw the card read and the close" ok "$(pp_sim_result)"
traces=$(cat "$WINEPREFIX"/drive_c/trace/* 2>/dev/null | tr -d '\r')
# Every unlock while the read runs keeps the port: the start's always, and
# a poll's too when it comes before the card.
kept=$(printf '%s\n' "$traces" | grep -cF 'Card read running: port kept open')
check "the unlock after the start kept the port" yes "$([ "$kept" -ge 1 ] && echo yes || echo "no ($kept)")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
