#!/usr/bin/env bash
# qrdsobre's dialog end to end under Wine: one worker run against the
# loopback HTTPS service and three loopback endpoints (open, closed, never
# answering); the status lines reach the log in order and in code page 1252,
# the answers reach the registry, the offered configuration replaces the old
# file, and a screenshot of the dialog is kept.
#   dialog_test.sh qrdsobre.exe screenshot-folder
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/tls_fixture.sh"
exe=$1 shots=$2
title="Sobre o VEZ Ozizori 2.3.03"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env qrdsobre_dialog || exit 1
trap 'qrd_stop_server; kaju_wine_cleanup' EXIT
qrd_prepare_prefix || exit 1
qrd=$WINEPREFIX/drive_c/qrd srv=$WINEPREFIX/drive_c/srv
mkdir -p "$shots" "$WINEPREFIX/drive_c/Program Files/QRDTLSCLI"
cp "$exe" "$WINEPREFIX/drive_c/Program Files/QRDTLSCLI/"

for v in "code=ABC-123" "key=abc" "stt=ativo" "v_sw=2.3.05" "debug=1"; do
    kaju_wine_set_reg "$QRD_SETTINGS" "${v%%=*}" REG_SZ "${v#*=}"
done
cat >"$srv/answers.json" <<JSON
{"get_psk": {"status": 200, "body": "{\"psk\": \"1/2/3/4/5\", \"u\": \"77\"}"},
 "chk_cnf_upd": {"status": 200, "body": "{\"config\": {\"message\": [{\"is_cnf\": \"1\", \"v_cnf\": \"9\", \"file_cnf\": \"qrdtls.cnf\", \"url_cnf\": \"https://localhost:$FILE_PORT/cnf/new.cnf\"}]}}"}}
JSON
printf 'nova configuracao\n' >"$srv/files/new.cnf"
printf 'antiga\n' >"$qrd/qrdtls.cnf"
printf 'aberto=127.0.0.1:%s\r\nsem porta=127.0.0.1\r\nfechado=127.0.0.1:%s\r\nmudo=127.0.0.1:%s\r\n' \
    "$OPEN_PORT" "$CLOSED_PORT" "$SILENT_PORT" >"$qrd/about.cfg"

status_lines() {   # the ">> [...]" entries of the log, in UTF-8
    iconv -f CP1252 -t UTF-8 "$qrd/rideve.log" 2>/dev/null | tr -d '\r' | sed -n 's/^[0-9/]* [0-9:]* >> \[\(.*\)\]$/\1/p'
}

kaju_wine_use_desktop
# The log goes to the current directory: start the program in C:\qrd.
cd "$qrd" || exit 1
kaju_wine_start_gui "C:\\Program Files\\QRDTLSCLI\\qrdsobre.exe"
passed=0 failed=0
check() { # description command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}

check "the dialog opens" kaju_wintool wait "$title" 30
# The endpoint that never answers is the last step (about ten seconds).
for _ in $(seq 60); do
    status_lines | grep -q "^Falha na conexão com mudo$" && break
    sleep 1
done
kaju_wine_screenshot "$shots/qrdsobre.png" && echo "screenshot: $shots/qrdsobre.png"

check "the key's digest is shown" test "$(kaju_wintool text "$title" 1003)" = "900150983cd24fb0d6963f7d28e17f72"
# The step list shows its last line: the top line plus the lines that fit
# reach the end of the list.
last_line_shown() {
    local count top height rect
    count=$(kaju_wintool sendto "$title" 1005 395)    # LB_GETCOUNT
    top=$(kaju_wintool sendto "$title" 1005 398)      # LB_GETTOPINDEX
    height=$(kaju_wintool sendto "$title" 1005 417)   # LB_GETITEMHEIGHT
    read -r _ rtop _ rbottom <<<"$(kaju_wintool rect "$title" 1005)"
    echo "steps: $count lines, top $top, $(((rbottom - rtop - 4) / height)) fit" >&2
    [ "$count" -gt 0 ] && [ $((top + (rbottom - rtop - 4) / height)) -ge "$count" ]
}
check "the step list shows its last line" last_line_shown

expected="Verificando conexões...
Conexão com o WebService OK
PSK OK
Arquivo de configuração OK
Conexão com aberto OK
Falha na conexão com fechado
Falha na conexão com mudo"
actual=$(status_lines | head -n 7)
check "status lines in order" test "$actual" = "$expected"
[ "$actual" = "$expected" ] || printf 'got:\n%s\n' "$actual" >&2
first_two=$(tr -d '\r' <"$qrd/rideve.log" | sed -n '2,3s/^[0-9/]* [0-9:]* //p')
check "log starts with the separator and the version" \
    test "$first_two" = $'--------------------------\nTLS Sobre 2.3.05'
check "the lines are in code page 1252" grep -q $'Conex\xe3o com o WebService OK' "$qrd/rideve.log"
check "verbose entries are written (debug=1)" grep -q '@!@> JSonResult' "$qrd/rideve.log"
check "the pre-shared keys never reach the log" bash -c '! grep -q "1/2/3/4/5" "$1"' _ "$qrd/rideve.log"
check "four calls posted" test "$(wc -l <"$srv/requests.log")" -ge 4
reg() { wine reg query "$QRD_SETTINGS" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {print $3}'; }
check "psk_keys stored" test "$(reg psk_keys)" = "1/2/3/4/5"
check "id stored" test "$(reg id)" = "77"
check "the configuration file was replaced" test "$(cat "$qrd/qrdtls.cnf")" = "nova configuracao"

kaju_wintool close "$title" >/dev/null
# Bounded for a broken run only: a loaded, emulated machine can take a while.
for _ in $(seq 300); do kill -0 "$KAJU_GUI_PID" 2>/dev/null || break; sleep 0.2; done
check "the program ends when the dialog closes" bash -c '! kill -0 "$1" 2>/dev/null' _ "$KAJU_GUI_PID"

# Without a stored key the key line stays empty.
wine reg delete "$QRD_SETTINGS" /v key /f </dev/null >/dev/null 2>&1
kaju_wine_start_gui "C:\\Program Files\\QRDTLSCLI\\qrdsobre.exe"
check "the dialog opens without a key" kaju_wintool wait "$title" 30
check "no key shows no digest" test -z "$(kaju_wintool text "$title" 1003)"
kaju_wine_screenshot "$shots/qrdsobre-no-key.png" && echo "screenshot: $shots/qrdsobre-no-key.png"
kaju_wintool close "$title" >/dev/null
for _ in $(seq 300); do kill -0 "$KAJU_GUI_PID" 2>/dev/null || break; sleep 0.2; done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
