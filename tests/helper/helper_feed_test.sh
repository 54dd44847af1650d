#!/usr/bin/env bash
# The helper feed against a loopback HTTPS server: the cabinet is fetched at
# most once per universal-time day (the test program sets the clock), a
# failed fetch is not repeated within a minute, a cabinet whose entries leave
# the data folder is refused. The test program reads the server's request
# log and swaps the served cabinet inside the prefix (C:\feed).
# Then the notification windows and the tray icon in a Wine desktop, with the
# advert picture from the same server: a screenshot of each window.
#   helper_feed_test.sh helper_feed_test.exe helper_notification_test.exe kajuunin_standin.exe shots-folder
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
test_exe=$1 notification_exe=$2 standin_exe=$3 shots=$4
kaju_wine_env helper_feed || exit 1
feed=$WINEPREFIX/drive_c/feed
pki=$KAJU_TEST_AREA/pki
mkdir -p "$feed/site" "$feed/cabs" "$feed/tests" "$pki"

# A test CA and the server's certificate for localhost.
(
    cd "$pki" || exit 1
    ossl() { openssl "$@" >/dev/null 2>&1; }
    ossl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kaju Feed Test CA" -keyout ca.key -out ca.crt \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign || exit 1
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
    ossl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr || exit 1
    ossl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
        -out server.crt || exit 1
) || { echo "cannot make the test certificates" >&2; exit 1; }
cp "$pki/ca.crt" "$feed/"

# The served cabinets: two feed versions and one whose second entry leaves
# the folder it is unpacked into.
src=$KAJU_TEST_AREA/src
mkdir -p "$src"
make_feed() {   # cabinet version
    cat >"$src/HelperConfig.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<UNINSTALLER>
  <INFO><VERSION>$2</VERSION></INFO>
  <KUHELPER_AD><NAME>Spring</NAME></KUHELPER_AD>
  <ENG><KUH_AD_IMG>https://localhost/ad.png</KUH_AD_IMG><KUH_AD_LINK>https://localhost/</KUH_AD_LINK></ENG>
</UNINSTALLER>
XML
    (cd "$src" && gcab -c -z "$feed/cabs/$1" HelperConfig.xml) || exit 1
}
make_feed v91.cab 9.1.0.0
make_feed v92.cab 9.2.0.0
# Too large to fetch: a good cabinet with 1.5 MB after its end. Too large to
# unpack: 3 MB of feed packed into a few kilobytes.
{ cat "$feed/cabs/v91.cab"; head -c 1572864 /dev/zero; } >"$feed/cabs/oversize.cab"
{ printf '<UNINSTALLER><INFO><VERSION>9.3.0.0</VERSION></INFO><!--'; head -c 3145728 /dev/zero | tr '\0' x
  printf -- '--></UNINSTALLER>'; } >"$src/HelperConfig.xml"
(cd "$src" && gcab -c -z "$feed/cabs/bomb.cab" HelperConfig.xml) || exit 1
python3 - "$feed/cabs/escape.cab" "$here" <<'PY' || exit 1
import sys
sys.path.insert(0, sys.argv[2])
from make_cabinets import write_cabinet
xml = b"<UNINSTALLER><INFO><VERSION>6.6.6.6</VERSION></INFO></UNINSTALLER>"
write_cabinet(sys.argv[1], [(b"HelperConfig.xml", xml, 0x20), (b"..\\escaped.txt", b"escaped\n", 0x20)])
PY

# A feed with a second entry in a sub folder, and links where the helper
# writes: a linked feed folder, a linked entry folder.
printf 'x\n' >"$src/x.txt"
python3 - "$feed/cabs/subfolder.cab" "$here" "$src/x.txt" <<'PY' || exit 1
import sys
sys.path.insert(0, sys.argv[2])
from make_cabinets import write_cabinet
xml = b"<UNINSTALLER><INFO><VERSION>7.7.7.7</VERSION></INFO></UNINSTALLER>"
write_cabinet(sys.argv[1], [(b"HelperConfig.xml", xml, 0x20), (b"sub\\x.txt", b"x\n", 0x20)])
PY
mkdir -p "$feed/victim" "$feed/links/entry"
ln -s ../victim "$feed/links/folder"
ln -s ../../victim "$feed/links/entry/sub"

python3 "$here/feed_server.py" "$feed/site" "$feed/requests.log" "$KAJU_TEST_AREA/port" "$pki/server.crt" \
    "$pki/server.key" </dev/null >"$KAJU_TEST_AREA/server.out" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; kaju_wine_cleanup' EXIT
for _ in $(seq 1 100); do [ -s "$KAJU_TEST_AREA/port" ] && break; sleep 0.1; done
[ -s "$KAJU_TEST_AREA/port" ] || { echo "feed server did not start:" >&2; cat "$KAJU_TEST_AREA/server.out" >&2; exit 1; }
: >"$feed/requests.log"

cp "$test_exe" "$feed/tests/"
cd "$feed/tests" || exit 1
log=$KAJU_TEST_AREA/gtest.out
# Into a file, not a pipe: Wine's own background processes keep a pipe open.
# A zone 14 hours ahead of UTC: the local and the universal date differ at
# the test's noon UTC, so a rule that mixes the two shows.
TZ=KIT-14 KAJU_FEED_SERVER="localhost:$(cat "$KAJU_TEST_AREA/port")" \
    wine "C:\\feed\\tests\\$(basename "$test_exe")" </dev/null >"$log" 2>&1
tr -d '\r' <"$log"
passed() { grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$1" && ! grep -q '^\[  FAILED  \]' "$1"; }
failed=0
passed "$log" || failed=1

# Again with the data folder replaced by a link to a folder of the prefix.
data=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/AppData/Local/ZN Kaju Group/Kaju Uninstaller' | head -n 1)
if [ -z "$data" ]; then
    echo "FAIL: the data folder was not made" >&2
    failed=1
else
    mkdir -p "$feed/linkeddata"
    mv "$data" "$data.real" && ln -s "$feed/linkeddata" "$data"
    TZ=KIT-14 KAJU_FEED_SERVER="localhost:$(cat "$KAJU_TEST_AREA/port")" KAJU_LINKED_DATA='C:\feed\linkeddata' \
        wine "C:\\feed\\tests\\$(basename "$test_exe")" --gtest_filter='FeedDownload.LinkedDataFolderGetsNoFeed' \
        </dev/null >"$log.linked" 2>&1
    tr -d '\r' <"$log.linked"
    passed "$log.linked" && grep -q '^\[       OK \] FeedDownload.LinkedDataFolderGetsNoFeed' "$log.linked" || failed=1
    [ -z "$(ls -A "$feed/linkeddata")" ] || { echo "FAIL: written through the linked data folder:" >&2; ls -A "$feed/linkeddata" >&2; failed=1; }
    rm "$data" && mv "$data.real" "$data"
fi

# The windows: the test program writes <name>.ready once a window stands at
# its place and waits for <name>.taken.
mkdir -p "$feed/shots" "$shots"
# A picture without text (the machine may have no fonts): two gradients.
convert -size 362x120 gradient:'#f6a000-#7a2cc0' -size 362x120 gradient:'#7a2cc0-#20a0f0' -append \
    "$feed/site/ad.png" || exit 1
cp "$notification_exe" "$feed/tests/"
cp "$standin_exe" "$feed/tests/KajuUnin.exe"
kaju_wine_use_desktop
wlog=$KAJU_TEST_AREA/notification.out
TZ=KIT-14 KAJU_FEED_SERVER="localhost:$(cat "$KAJU_TEST_AREA/port")" \
    KAJU_PLAIN_SERVER="127.0.0.1:$(cat "$KAJU_TEST_AREA/port.http")" \
    wine "C:\\feed\\tests\\$(basename "$notification_exe")" </dev/null >"$wlog" 2>&1 &
windows=$!
for name in leftovers hover newversion advert tray; do
    for _ in $(seq 1 1200); do
        [ -e "$feed/shots/$name.ready" ] && break
        kill -0 "$windows" 2>/dev/null || break
        sleep 0.25
    done
    if [ -e "$feed/shots/$name.ready" ]; then
        kaju_wine_screenshot "$shots/helper-notification-$name.png" && echo "screenshot: $shots/helper-notification-$name.png"
    else
        echo "FAIL: window $name not shown" >&2
        failed=1
    fi
    : >"$feed/shots/$name.taken"
done
# The helper's tray icon at the right end of the desktop's taskbar is its
# own (the cashew), not the system's default.
tray=$(kaju_shot_cashew_pixels "$shots/helper-notification-tray.png" "980 744 1024 768")
[ "${tray:-0}" -ge 4 ] || { echo "FAIL: the tray shows no icon of the helper's ($tray orange pixels)" >&2; failed=1; }
wait "$windows"
tr -d '\r' <"$wlog"
passed "$wlog" || failed=1
exit "$failed"
