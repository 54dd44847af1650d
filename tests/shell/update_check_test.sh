#!/usr/bin/env bash
# KajuUnin's update check and notices under Wine, against a feed served on
# 127.0.0.1: the first start only records the date; a newer feed makes
# "/update" show the update dialog alone with the feed's page; an older or
# equal one shows nothing, nor does one nested 25,000 deep (refused, logged,
# no fault); the feed's address comes from the machine's settings (one that
# a program of the user writes into the user's settings is never fetched),
# and the feed is read once, into memory (no copy of it waits in the user's
# temporary folder while the dialog is up); setups signed in the build under
# a test root that the prefix's machine store trusts: unsigned, of another
# signer or changed after signing are refused and not run, the one of the
# product's publisher runs and KajuUnin ends; a value
# added under HKCU Run while the main window is open is announced; the About
# box shows its texts and link.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
exe=$1 setup_exe=$2 shots=$3 setups=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run the tests under Xvfb)" >&2; exit 1; }
kaju_wine_env update_check || exit 1
folder="$WINEPREFIX/drive_c/Program Files/Kaju Uninstaller"
winexe='C:\Program Files\Kaju Uninstaller\KajuUnin.exe'
general='HKCU\Software\ZN Kaju Group\Kaju Uninstaller\General'
machine_general='HKLM\Software\ZN Kaju Group\Kaju Uninstaller\General'
mkdir -p "$shots" "$folder" "$WINEPREFIX/drive_c/Tools"
cp "$exe" "$folder/"
cp "$setup_exe" "$WINEPREFIX/drive_c/Tools/tool.exe"
passed=0 failed=0
check() {
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}
value() {
    wine reg query "$general" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
        awk -F '    ' -v n="$1" '$2 == n { print $4 }'
}
ends_within() {   # pid, quarter seconds
    local i
    for ((i = 0; i < $2; i++)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.25
    done
    return 1
}
file_has_within() {   # file, text, quarter seconds
    local i
    for ((i = 0; i < $3; i++)); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.25
    done
    return 1
}
at_bottom_right() {   # x,y of the notice on the 1024 x 768 desktop
    local x=${1%,*} y=${1#*,}
    [ "$x" = 876 ] && [ "$y" -ge 648 ] && [ "$y" -le 768 ]
}
in_user_data() {   # a Windows path below the user's profile, not the program folder
    [[ "$1" == 'C:\users\'*'\ZN Kaju Group\Kaju Uninstaller\button.bmp' ]]
}
no_window() {   # title: no visible window of that title (the dialog is up, so it would be by now)
    ! kaju_wintool wait "$1" 1 >/dev/null
}
control_text_within() {   # window, id, text, quarter seconds
    local i
    for ((i = 0; i < $4; i++)); do
        [ "$(kaju_wintool text "$1" "$2" 2>/dev/null)" = "$3" ] && return 0
        sleep 0.25
    done
    return 1
}

read_only() {   # window-title control-id: an edit control with ES_READONLY
    local style
    style=$(kaju_wintool style "$1" "$2") || return 1
    [ $((0x$style & 0x800)) -ne 0 ] || { echo "  style of $2: $style" >&2; return 1; }
}

# The About box's icon button shows the program icon: the middle of the
# picture is neither the button's grey nor white, and the icon's blue tile
# is there (pixel colours of the About screenshot).
about_icon_shown() {
    local l t r b x y colour
    read -r l t r b <<<"$(kaju_wintool rect "About Kaju Uninstaller" 11098)"
    [ -n "$b" ] || return 1
    x=$(((l + r) / 2 - (r - l) / 3)) y=$(((t + b) / 2 + (b - t) / 3))
    colour=$(convert "$shots/KajuUnin-about.png" -format "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]" info:)
    echo "About icon at $x,$y: $colour" >&2
    read -r red green blue <<<"$colour"
    [ "$blue" -gt $((red + 60)) ]
}

# The feed server.
site=$KAJU_TEST_AREA/site
requests=$KAJU_TEST_AREA/requests.log
mkdir -p "$site"
: > "$requests"
# Every request of the run is kept in requests.all; requests.log holds
# those since the last reset.
reset_requests() { cat "$requests" >> "$requests.all"; : > "$requests"; }
python3 "$here/feed_server.py" "$site" "$KAJU_TEST_AREA/port" "$requests" </dev/null >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; kaju_wine_cleanup' EXIT
for _ in $(seq 1 80); do [ -s "$KAJU_TEST_AREA/port" ] && break; sleep 0.25; done
port=$(cat "$KAJU_TEST_AREA/port")
base="http://127.0.0.1:$port"
# The feed's address is the machine's (the 32-bit view, where the setup
# writes); a program of the user names another in the user's settings.
wine reg add "$machine_general" /v "Update Feed URL" /t REG_SZ /d "$base/update.xml" /reg:32 /f \
    </dev/null >/dev/null 2>&1 || { echo "FAIL: the machine's feed address was not written" >&2; exit 1; }
kaju_wine_set_reg "$general" "Update Feed URL" REG_SZ "$base/user/update.xml"
# The test root into the machine's certificate store.
cp "$setups/test-root.reg" "$KAJU_TEST_AREA/test-root.reg"
wine regedit /s "$(kaju_win_path "$KAJU_TEST_AREA/test-root.reg")" </dev/null >/dev/null 2>&1
cp "$setups/setup-signed.exe" "$site/setup.exe"
printf '<html><head><title>News</title></head><body><h1>What&#39;s new in 9.0</h1><p>Faster scans &amp; fewer clicks.</p></body></html>' \
    >"$site/whatsnew.html"
whatsnew_text=$'What\'s new in 9.0\nFaster scans & fewer clicks.'
cp "$here/../../shell/program/res/notifier.bmp" "$site/button.bmp"
good_hash=$(sha256sum "$site/setup.exe" | cut -d' ' -f1)
feed() {   # version, setup hash (or nothing: no digest in the feed)
    cat > "$site/update.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<UNINSTALLER>
  <INFO><VERSION>$1</VERSION><DOWNLOAD>$base/setup.exe</DOWNLOAD>${2:+<SHA256>$2</SHA256>}</INFO>
  <ENG><WHATSNEWURL>$base/whatsnew.html</WHATSNEWURL><WHATELSEURL>$base/whatelse.html</WHATELSEURL>
       <BUTTON_ICO>$base/button.bmp</BUTTON_ICO><BUTTON_TEXT>Get more</BUTTON_TEXT>
       <BUTTON_TARGET>$base/promo</BUTTON_TARGET><BANNER_STATUS>News</BANNER_STATUS></ENG>
</UNINSTALLER>
XML
}
export KAJU_WEBBROWSER_LOG='C:\browser.log' KAJU_MMC_RECORD='C:\setup-started.txt'
browser_log="$WINEPREFIX/drive_c/browser.log"
setup_record="$WINEPREFIX/drive_c/setup-started.txt"
kaju_wine_use_desktop

# First normal start: the date of the check is recorded, nothing is fetched.
feed 9.0.0.0 "$good_hash"
kaju_wine_start_gui "$winexe"
main=$KAJU_GUI_PID
check "main window shown" kaju_wintool wait "Kaju Uninstaller 2.5.0" 60
for _ in $(seq 1 80); do [ -n "$(value "Last Update Check")" ] && break; sleep 0.25; done
check "first start records Last Update Check" [ -n "$(value "Last Update Check")" ]
check "first start fetches no feed" [ ! -s "$requests" ]

# A program adds itself to HKCU Run while the window is open: announced.
run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
kaju_wine_set_reg "$run" KajuTestTool REG_SZ '"C:\Tools\tool.exe" -x'
# One space before the text, though the text itself begins with one.
added='KajuTestTool - tool.exe is set to auto start!'
if found=$(kaju_wintool wait "$added" 30); then
    passed=$((passed + 1))
    # The notice stays for four seconds only: shot at once, without the
    # screenshot helper's wait for a still desktop. (Its slide is checked
    # step by step by shell_taskbar_notifier_test.)
    desktop=$(xdotool search --onlyvisible --name "^$KAJU_WINE_DESKTOP - Wine desktop\$" | head -n 1)
    import -window "$desktop" "$shots/KajuUnin-autorun-notice.png" && echo "screenshot: $shots/KajuUnin-autorun-notice.png"
    # The 1024 x 768 desktop has no taskbar: it rises at the right edge,
    # at most to 120 pixels above the bottom.
    at=${found##* at }
    check "the notice rises at the bottom-right corner (at $at)" at_bottom_right "$at"
else
    echo "FAIL: no notice '$added'" >&2
    failed=$((failed + 1))
fi
wine reg delete "$run" /v KajuTestTool /f </dev/null >/dev/null 2>&1
removed='KajuTestTool - tool.exe will no longer auto-start!'
check "the removal is announced" kaju_wintool wait "$removed" 30
# It stays four seconds, then slides out; bounded by time, as a quick
# machine asks many times within those seconds.
gone=1
end=$((SECONDS + 60))
while [ "$SECONDS" -lt "$end" ]; do
    kaju_wintool wait "$removed" 1 >/dev/null || { gone=0; break; }
done
check "the notice slides away again" [ $gone -eq 0 ]

# The About box from the Help menu.
kaju_wintool command "Kaju Uninstaller 2.5.0" 11051 >/dev/null
if kaju_wintool wait "About Kaju Uninstaller" 30 >/dev/null; then
    passed=$((passed + 1))
    kaju_wine_screenshot "$shots/KajuUnin-about.png" && echo "screenshot: $shots/KajuUnin-about.png"
    check "About: name and version" [ "$(kaju_wintool text "About Kaju Uninstaller" 11099)" = "Kaju Uninstaller 2.5.0" ]
    check "About: the link shows the home page" \
        [ "$(kaju_wintool text "About Kaju Uninstaller" 11101)" = "https://www.kajuuninstaller.com/" ]
    check "About: licence" [ "$(kaju_wintool text "About Kaju Uninstaller" 11145)" = "License" ]
    check "About: the program's own icon is shown" about_icon_shown
    kaju_wintool click "About Kaju Uninstaller" OK >/dev/null
else
    echo "FAIL: no About box" >&2
    failed=$((failed + 1))
fi
# "AutoUpdate" of the Help menu: the dialog fetches the feed itself.
kaju_wintool command "Kaju Uninstaller 2.5.0" 11052 >/dev/null
if kaju_wintool wait Update 60 >/dev/null; then
    passed=$((passed + 1))
    check "AutoUpdate: the latest version from the feed" control_text_within Update 10804 9.0.0.0 120
    check "AutoUpdate: the what's-new page" file_has_within "$browser_log" "navigate $base/whatsnew.html" 40
    kaju_wine_screenshot "$shots/KajuUnin-autoupdate.png" && echo "screenshot: $shots/KajuUnin-autoupdate.png"
    kaju_wintool close Update >/dev/null
else
    echo "FAIL: no update dialog from the Help menu" >&2
    failed=$((failed + 1))
fi
kaju_wintool close "Kaju Uninstaller 2.5.0" >/dev/null
check "the main window closes" ends_within "$main" 120
rm -f "$browser_log"

# "/update" with an older and with an equal version: no dialog, the job ends.
for version in 2.4.9.9 2.5.0.0; do
    feed "$version" "$good_hash"
    reset_requests
    kaju_wine_start_gui "$winexe" /update
    job=$KAJU_GUI_PID
    check "/update with feed $version ends by itself" ends_within "$job" 240
    check "/update with feed $version fetched the feed" grep -qx /update.xml "$requests"
    check "/update with feed $version showed no page" [ ! -s "$browser_log" ]
done
# The promo values of the feed, the picture in the user's data folder.
check "promo link stored" [ "$(value AdButLink)" = "$base/promo" ]
check "promo caption stored" [ "$(value AdButCaption)" = "Get more" ]
check "banner stored" [ "$(value AdStatus)" = News ]
picture=$(value AdIconPath)
check "promo picture in the user's data folder ($picture)" in_user_data "$picture"
check "promo picture downloaded" cmp -s "$site/button.bmp" "$(kaju_unix_path "$picture")"

# A program of the user puts a link at the picture's name, aimed at a file
# of another's: the elevated download never writes through it.
victim="$WINEPREFIX/drive_c/victim.txt"
printf 'not a picture' >"$victim"
picture_unix=$(kaju_unix_path "$picture")
rm -f "$picture_unix"
ln -s "$victim" "$picture_unix"
feed 2.4.9.9 "$good_hash"
reset_requests
kaju_wine_start_gui "$winexe" /update
job=$KAJU_GUI_PID
check "/update with a link at the picture's name ends by itself" ends_within "$job" 240
check "/update with a link at the picture's name fetched the picture" grep -qx /button.bmp "$requests"
check "the file behind the link is untouched" [ "$(cat "$victim")" = 'not a picture' ]
check "the link stays a link" [ -L "$picture_unix" ]
rm -f "$picture_unix"

# "/update" with a hostile feed, 25,000 elements deep (a recursive parser
# would run off its stack): refused with the reason in the log, and the job
# ends by itself, not by a fault.
python3 -c 'import sys; sys.stdout.write("<UNINSTALLER>" + "<a>" * 25000 + "</a>" * 25000 + "</UNINSTALLER>")' \
    >"$site/update.xml"
reset_requests
kaju_wine_set_reg "$general" "Log Level" REG_DWORD 1
kaju_wine_start_gui "$winexe" /update
job=$KAJU_GUI_PID
code="none within a minute"
if ends_within "$job" 240; then
    wait "$job"
    code=$?
fi
check "/update with a feed nested 25,000 deep ends by itself, normally (exit code: $code)" [ "$code" = 0 ]
check "/update with a feed nested 25,000 deep fetched the feed" grep -qx /update.xml "$requests"
kajuunin_log() { cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/ZN\ Kaju\ Group/Kaju\ Uninstaller/logFile.znlog 2>/dev/null; }
check "the deep feed's refusal is logged" \
    eval 'kajuunin_log | grep -q "The update feed is refused: the feed nests deeper than 32 levels"'
check "/update with a feed nested 25,000 deep showed no page" [ ! -s "$browser_log" ]

# "/update" with a newer version: the dialog alone, with the feed's page.
feed 9.0.0.0
kaju_wine_start_gui "$winexe" /update
job=$KAJU_GUI_PID
if kaju_wintool wait Update 120 >/dev/null; then
    passed=$((passed + 1))
    check "the dialog shows the latest version" control_text_within Update 10804 9.0.0.0 40
    check "the dialog shows the own version" [ "$(kaju_wintool text Update 10803)" = 2.5.0.0 ]
    check "the what's-new page is opened" file_has_within "$browser_log" "navigate $base/whatsnew.html" 40
    # Without a browser engine the pane shows the page's text, read only.
    check "the what's-new pane shows the page's text" control_text_within Update 22338 "$whatsnew_text" 80
    check "the what's-new pane is read-only" read_only Update 22338
    check "no main window with /update" no_window "Kaju Uninstaller 2.5.0"
    check "no copy of the feed waits in the temporary folder" \
        [ -z "$(find "$WINEPREFIX/drive_c/users" -iname 'KAJ*.tmp' 2>/dev/null)" ]
    kaju_wine_screenshot "$shots/KajuUnin-update.png" && echo "screenshot: $shots/KajuUnin-update.png"
    # Setups that are not the publisher's, unchanged: downloaded, refused
    # (each refusal logged with its reason), not run.
    declare -A reason=([unsigned]="not signed" [other]="signed by another signer"
        [tampered]="changed after it was signed")
    log_has_within() {   # text, quarter seconds
        local i
        for ((i = 0; i < $2; i++)); do
            kajuunin_log | grep -qF -- "$1" && return 0
            sleep 0.25
        done
        return 1
    }
    for kind in unsigned other tampered; do
        cp "$setups/setup-$kind.exe" "$site/setup.exe"
        reset_requests
        kaju_wintool click Update DOWNLOAD >/dev/null
        check "the $kind setup is refused as ${reason[$kind]}" \
            eval 'log_has_within "ZNUSetup.exe is ${reason[$kind]}" 240'
        check "the refusal is shown" control_text_within Update 10807 \
            "The downloaded setup failed its check and was not started." 40
        check "the $kind setup was downloaded" grep -qx /setup.exe "$requests"
        check "the $kind setup did not run" [ ! -e "$setup_record" ]
        check "KajuUnin still runs after the $kind setup" kill -0 "$job"
    done
    check "the refused setups' download folders are gone" \
        [ -z "$(find "$WINEPREFIX/drive_c/windows/temp" -maxdepth 1 -name 'KajuUpdate-*' 2>/dev/null)" ]
    kaju_wine_screenshot "$shots/KajuUnin-update-refused.png" && echo "screenshot: $shots/KajuUnin-update-refused.png"
    kaju_wintool close Update >/dev/null
    check "closing the dialog ends the job" ends_within "$job" 120
else
    echo "FAIL: no update dialog" >&2
    failed=$((failed + 1))
fi
reset_requests
check "the feed named in the user's settings was never fetched" eval '! grep -q "^/user/" "$requests.all"'

# The setup of the feed runs, and the updating KajuUnin ends for it; a main
# window open beside it (the user may be mid-uninstall) is left alone.
cp "$setups/setup-signed.exe" "$site/setup.exe"
feed 9.0.0.0 "$good_hash"
kaju_wine_start_gui "$winexe"
open_main=$KAJU_GUI_PID
check "a main window is open beside the update" kaju_wintool wait "Kaju Uninstaller 2.5.0" 60
kaju_wine_start_gui "$winexe" /update
job=$KAJU_GUI_PID
if kaju_wintool wait Update 120 >/dev/null && control_text_within Update 10804 9.0.0.0 40; then
    kaju_wintool click Update DOWNLOAD >/dev/null
    check "the verified setup runs" file_has_within "$setup_record" "" 240
    check "KajuUnin ends for the setup" ends_within "$job" 120
    check "the open main window still runs" kill -0 "$open_main"
    kaju_wintool close "Kaju Uninstaller 2.5.0" >/dev/null
    check "the open main window ends when closed" ends_within "$open_main" 240
else
    echo "FAIL: no update dialog for the good setup" >&2
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
