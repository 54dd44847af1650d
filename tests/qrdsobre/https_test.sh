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
run() { # description service-state gtest-filter
    echo "== $1"
    if QRD_SERVICE_STATE=$2 wine "C:\\srv\\$(basename "$ws_test")" --gtest_filter="$3" </dev/null 2>&1 |
        tr -d '\r' | grep -vE '^GeraMD5Buf|^Json: '; [ "${PIPESTATUS[0]}" -eq 0 ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: $1" >&2
        failed=$((failed + 1))
    fi
}

run "web-service calls, service not installed" absent '*'
wine sc create qrdtlscli binPath= "C:\\srv\\$(basename "$service")" </dev/null >/dev/null 2>&1
run "service installed and stopped" stopped '*TunnelService*'
wine sc start qrdtlscli </dev/null >/dev/null 2>&1
sleep 1
run "service running" running '*TunnelService*'
wine sc stop qrdtlscli </dev/null >/dev/null 2>&1

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
