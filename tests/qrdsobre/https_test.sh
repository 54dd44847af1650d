#!/usr/bin/env bash
# The web-service conversation of qrdsobre against a loopback HTTPS service
# that requires the client certificate (ws_test.exe in a prefix of its own),
# with the tunnel client's service absent, stopped and running.
#   https_test.sh ws_test.exe dummy_service.exe
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
. "$(dirname "$0")/tls_fixture.sh"
ws_test=$1 service=$2
kaju_wine_env qrdsobre_https || exit 1
trap 'qrd_stop_server; kaju_wine_cleanup' EXIT
qrd_prepare_prefix || exit 1
cp "$ws_test" "$service" "$WINEPREFIX/drive_c/srv/"
export QRD_FILE_PORT=$FILE_PORT QRD_CLOSED_PORT=$CLOSED_PORT

passed=0 failed=0
# A program that dies under Wine here can still exit with 0: a run passes
# only with GoogleTest's closing summary and no failure in it.
run() { # description service-state gtest-filter
    echo "== $1"
    local output status
    output=$(QRD_SERVICE_STATE=$2 wine "C:\\srv\\$(basename "$ws_test")" --gtest_filter="$3" </dev/null 2>&1 |
        tr -d '\r')
    status=$?
    grep -vE '^GeraMD5Buf|^Json: ' <<<"$output"
    if [ "$status" -eq 0 ] && grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' <<<"$output" &&
        ! grep -q '^\[  FAILED  \]' <<<"$output"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $1 (the service's own output follows)" >&2
        cat "$WINEPREFIX/drive_c/srv/server.out" >&2
        failed=$((failed + 1))
    fi
}

# sc with its output kept for a failure report; its exit status.
sc() {
    wine sc "$@" </dev/null >"$KAJU_TEST_AREA/sc.out" 2>&1 && return 0
    local status=$?
    echo "sc $*: exit $status" >&2
    tr -d '\r' <"$KAJU_TEST_AREA/sc.out" >&2
    return "$status"
}

# Polls the service manager until the service reports the state (STOPPED,
# RUNNING...), for at most a minute.
await_service_state() {
    local deadline=$((SECONDS + 60))
    local report
    while [ "$SECONDS" -lt "$deadline" ]; do
        report=$(wine sc query qrdtlscli </dev/null 2>/dev/null | tr -d '\r')
        grep -qE "^ *STATE +: +[0-9]+ +$1( |$)" <<<"$report" && return 0
        sleep 0.2
    done
    echo "the service did not reach $1 within a minute:" >&2
    wine sc query qrdtlscli </dev/null 2>&1 | tr -d '\r' >&2
    return 1
}

run "web-service calls, service not installed" absent '*'
sc create qrdtlscli binPath= "C:\\srv\\$(basename "$service")" || { echo "FAIL: sc create" >&2; exit 1; }
await_service_state STOPPED || { echo "FAIL: the new service is not stopped" >&2; exit 1; }
run "service installed and stopped" stopped '*TunnelService*'
sc start qrdtlscli || { echo "FAIL: sc start" >&2; exit 1; }
await_service_state RUNNING || { echo "FAIL: the service is not running" >&2; exit 1; }
run "service running" running '*TunnelService*'
sc stop qrdtlscli || { echo "FAIL: sc stop" >&2; exit 1; }
await_service_state STOPPED || { echo "FAIL: the service did not stop" >&2; exit 1; }

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
