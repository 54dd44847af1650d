# Sourced by the qrdsobre script tests (after wine-env.sh and kaju_wine_env):
# a test PKI, the loopback web service with its endpoints, and the settings
# that point the dialog at them. Inside the prefix:
#   C:\qrd   log_dir: client.crt, client.key, ca.crt, other-ca.crt
#   C:\srv   the server's answers.json, requests.log, decoded.log, files\
QRD_FIXTURE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
QRD_KEY_PASS=Brivant42
QRD_SETTINGS='HKLM\SOFTWARE\Brivant\QRDTLSCLI'

qrd_make_pki() {   # folder
    local d=$1
    mkdir -p "$d" && (
        cd "$d" || exit 1
        ossl() { openssl "$@" >/dev/null 2>&1; }
        ossl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kaju Test CA" -keyout ca.key -out ca.crt \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign || exit 1
        ossl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Other CA" -keyout other-ca.key -out other-ca.crt \
            -addext basicConstraints=critical,CA:TRUE || exit 1
        printf 'subjectAltName=DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
        ossl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr || exit 1
        ossl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
            -out server.crt || exit 1
        printf 'extendedKeyUsage=clientAuth\n' >client.ext
        ossl req -newkey rsa:2048 -nodes -subj "/CN=qrdtlscli test client" -keyout client-plain.key \
            -out client.csr || exit 1
        ossl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile client.ext \
            -out client.crt || exit 1
        # The client key is protected by a pass phrase, as delivered.
        ossl rsa -in client-plain.key -aes256 -traditional -passout "pass:$QRD_KEY_PASS" -out client.key || exit 1
    )
}

# Starts the peers; sets WS_PORT FILE_PORT OPEN_PORT CLOSED_PORT SILENT_PORT.
qrd_start_server() {   # server-root pki-folder
    local root=$1 pki=$2
    mkdir -p "$root/files"
    /usr/bin/python3 "$QRD_FIXTURE_DIR/ws_server.py" "$root" "$pki/ca.crt" "$pki/server.crt" "$pki/server.key" \
        </dev/null >"$root/server.out" 2>&1 &
    QRD_SERVER_PID=$!
    for _ in $(seq 100); do
        [ -f "$root/ports" ] && break
        sleep 0.1
    done
    [ -f "$root/ports" ] || { echo "web service did not start:" >&2; cat "$root/server.out" >&2; return 1; }
    . "$root/ports"
}

qrd_stop_server() {
    [ -n "${QRD_SERVER_PID:-}" ] && kill "$QRD_SERVER_PID" 2>/dev/null
    wait "$QRD_SERVER_PID" 2>/dev/null
    QRD_SERVER_PID=
}

# The prefix's folders, certificates and the settings that reach the peers.
qrd_prepare_prefix() {
    local c=$WINEPREFIX/drive_c
    mkdir -p "$c/qrd" "$c/srv"
    qrd_make_pki "$KAJU_TEST_AREA/pki" || return 1
    cp "$KAJU_TEST_AREA/pki/"{client.crt,client.key,ca.crt,other-ca.crt} "$c/qrd/"
    qrd_start_server "$c/srv" "$KAJU_TEST_AREA/pki" || return 1
    local setting
    for setting in "url_ws=https://localhost/" "port=$WS_PORT" 'log_dir=C:\qrd' 'ca_file=C:\qrd\ca.crt' \
        "key_pass=$QRD_KEY_PASS"; do
        kaju_wine_set_reg "$QRD_SETTINGS" "${setting%%=*}" REG_SZ "${setting#*=}" ||
            { echo "cannot set ${setting%%=*} in the prefix" >&2; return 1; }
    done
}
