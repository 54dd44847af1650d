# Sourced by test scripts: makes a fresh test area with a Wine prefix of its
# own and exports what Wine needs to use it. Removed again on exit.
#   KAJU_WINE_ARCH     win64 (default: 32-bit programs under WOW64) or win32
#   KAJU_WINE_VERSION  Windows version of the prefix (winxp, win7, win81, win10, ...)
#   KAJU_TEST_ROOT     where test areas go (default: /tmp/kaju-tests)
#   KAJU_KEEP_AREA=1   keep the test area after the run, for a post-mortem
#   KAJU_BOOT_LOG      where Wine events that a passing test could hide are
#                      logged: sessions started twice, sessions that ended
#                      during the test, programs killed or crashed after
#                      their closing summary (default: wine-boot.log in
#                      KAJU_TEST_ROOT)
# Inside the area: the prefix (no Z: drive, so the host stays out of reach),
# HOME and the XDG folders (Wine's Recycle Bin, menus and settings stay
# inside), and out/ for artefacts such as screenshots (KAJU_TEST_OUT).
# Under a display the area also gets an X server of its own (Xvfb), so windows
# of tests running at once never overlap one another's screenshots
# (KAJU_SHARED_DISPLAY=1 keeps the caller's display, e.g. to watch a test).
# Every process of the area ends with the script, also when the script itself
# is killed (a timed-out test): a detached reaper waits for it and cleans up.
# Functions: kaju_wine_start_server, kaju_wine_stop_server, kaju_wine_set_reg,
# kaju_win_path, kaju_run_gtest_programs, kaju_gtest_verdict.

KAJU_HARNESS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

kaju_wine_env() {   # name
    local arch=${KAJU_WINE_ARCH:-win64} template root
    template=$("$KAJU_HARNESS/wine-template.sh" "$arch") || return 1
    root=${KAJU_TEST_ROOT:-/tmp/kaju-tests}
    mkdir -p "$root"
    KAJU_TEST_AREA=$(mktemp -d "$root/$1-XXXXXX")
    export KAJU_TEST_AREA KAJU_TEST_OUT=$KAJU_TEST_AREA/out
    export WINEPREFIX=$KAJU_TEST_AREA/prefix WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    kaju_own_home "$KAJU_TEST_AREA"
    mkdir -p "$WINEPREFIX" "$KAJU_TEST_OUT"
    trap kaju_wine_cleanup EXIT
    kaju_private_display || return 1
    kaju_start_reaper
    zstd -q -d -c "$template/prefix.tar.zst" | tar -C "$WINEPREFIX" -xf - || return 1
    cp -al "$template/sys/." "$WINEPREFIX/" || return 1
    kaju_own_user_folders "$WINEPREFIX"
    kaju_check_sealed "$WINEPREFIX" || return 1
    kaju_wine_start_server || return 1
    if [ -n "${KAJU_WINE_VERSION:-}" ]; then
        kaju_wine_set_reg 'HKCU\Software\Wine' Version REG_SZ "$KAJU_WINE_VERSION"
    fi
}

# HOME and the XDG folders in a folder of Wine's own: Wine's Recycle Bin is
# the XDG trash, and its menus and settings go there too, so none of them
# are the user's.
kaju_own_home() {   # folder (gets home/ and run/)
    export HOME=$1/home XDG_DATA_HOME=$1/home/.local/share
    export XDG_CONFIG_HOME=$1/home/.config XDG_CACHE_HOME=$1/home/.cache
    export XDG_RUNTIME_DIR=$1/run
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
}

kaju_wine_cleanup() {
    kaju_note_session_restart
    kaju_end_area_processes
    if [ "${KAJU_KEEP_AREA:-0}" = 1 ]; then
        echo "[wine] test area kept: $KAJU_TEST_AREA" >&2
    elif [ -n "${KAJU_TEST_AREA:-}" ]; then
        kaju_remove_area
    fi
}

# Ends the area's Wine server with its clients, unmounts its test drive and
# stops its X server. Safe to call twice.
kaju_end_area_processes() {
    if [ -d "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1
        wineserver -w >/dev/null 2>&1
    fi
    [ -n "${KAJU_TEST_AREA:-}" ] && mountpoint -q "$KAJU_TEST_AREA/volume" && umount "$KAJU_TEST_AREA/volume"
    if [ -n "${KAJU_XVFB_PID:-}" ]; then
        kill "$KAJU_XVFB_PID" 2>/dev/null
        KAJU_XVFB_PID=
    fi
    return 0
}

kaju_remove_area() {
    # Wine's DLLs are hard links to the template's read-only files; only
    # the folders need write access for the removal (a chmod of the
    # files would change the template's shared copies too).
    find "$KAJU_TEST_AREA" -type d ! -perm -u+w -exec chmod u+w {} + 2>/dev/null
    rm -rf "$KAJU_TEST_AREA"
}

# Processes started for a test area carry its prefix in their environment
# (emulated ones too: qemu keeps the environment it was started with). The
# search runs without it, so that it never lists itself.
kaju_area_pids() {   # area
    local environ pid
    for environ in $(env -u WINEPREFIX grep -lzxF "WINEPREFIX=$1/prefix" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || [ "$pid" = "${BASHPID:-}" ] || echo "$pid"
    done
    return 0
}

# The programs running for the test area, by name, for a post-mortem of a
# session that did not boot (was services.exe there at all?).
kaju_area_programs() {
    local pids
    pids=$(kaju_area_pids "$KAJU_TEST_AREA")
    [ -n "$pids" ] || { echo none; return 0; }
    ps -o args= -p "${pids//$'\n'/,}" | grep -oiE '[^\\/ ]+\.exe|wineserver' | sort | uniq -c |
        awk '{ printf "%s%s%s", (NR > 1 ? ", " : ""), $2, ($1 > 1 ? " x" $1 : "") }'
}

# An X server of the area's own, when the tests run under a display.
kaju_private_display() {
    [ -n "${DISPLAY:-}" ] && [ "${KAJU_SHARED_DISPLAY:-0}" != 1 ] || return 0
    command -v Xvfb >/dev/null || return 0
    local numberFile=$KAJU_TEST_AREA/display deadline=$((SECONDS + 60))
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" </dev/null >/dev/null 2>&1 &
    KAJU_XVFB_PID=$!
    export KAJU_XVFB_PID
    # Xvfb writes its display number once it accepts connections.
    while [ ! -s "$numberFile" ] && kill -0 "$KAJU_XVFB_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.1
    done
    [ -s "$numberFile" ] || { echo "FAIL: Xvfb for the test area did not start" >&2; return 1; }
    export DISPLAY=:$(head -n 1 "$numberFile")
    unset XAUTHORITY
}

# A detached process (outside the test's process tree, which a timeout kills)
# that waits for the test script and then ends whatever of its area is left.
kaju_start_reaper() {
    setsid -f bash -c 'tail --pid="$1" -f /dev/null; . "$2/wine-env.sh"; kaju_reap_area' \
        kaju-reaper "$$" "$KAJU_HARNESS" </dev/null >/dev/null 2>&1
}

# What a script that was killed left behind: its clean-up, and a plain kill
# for processes the Wine server could not end (blocked emulated ones). What
# was killed is logged beside the test areas.
kaju_reap_area() {
    [ -d "$KAJU_TEST_AREA" ] || return 0
    kaju_end_area_processes
    local pids living=
    pids=$(kaju_area_pids "$KAJU_TEST_AREA")
    [ -z "$pids" ] || living=$(ps -o pid=,args= -p "${pids//$'\n'/,}" | tr -s ' \n' ' ')
    if [ -n "$living" ]; then
        echo "$(date +%T) $KAJU_TEST_AREA: ended $living" >>"${KAJU_TEST_ROOT:-/tmp/kaju-tests}/reaper.log"
        kill -KILL $pids 2>/dev/null
    fi
    [ "${KAJU_KEEP_AREA:-0}" = 1 ] || kaju_remove_area
}

# Wine links the user's Desktop, Documents and the like to the home folder of
# whoever made the prefix: the template's builder, long gone (or, for a
# prefix that a user's Wine made, that user's own files). Every such link
# below the profiles, at any depth (Templates lies in AppData\Roaming\
# Microsoft\Windows), is made a real folder of the prefix, so what a program
# saves or deletes there stays in it.
kaju_own_user_folders() {   # prefix
    local link prefix
    prefix=$(realpath "$1")
    while IFS= read -r -d '' link; do
        kaju_inside_prefix "$prefix" "$link" || { rm -f "$link" && mkdir -p "$link"; }
    done < <(find "$1/drive_c/users" -mindepth 2 -type l -print0)
}

# The link's target lies inside the (real) prefix path.
kaju_inside_prefix() {      # real-prefix link
    case $(realpath -m "$2") in
        "$1" | "$1"/*) return 0 ;;
        *) return 1 ;;
    esac
}

# Wine's shell shows the Unix file system ("/", its Unix namespace extension)
# beside My Computer, so Browse for Folder and file dialogs reach the host's
# files even without drive Z:. The extension is taken out of the desktop's
# namespace, in both registry views (a 32-bit prefix has one: the second
# delete finds nothing).
KAJU_UNIX_NAMESPACE_CLSID='{9D20AAE8-0625-44B0-9CA7-71889C2254D9}'
kaju_hide_unix_namespace() {  # (WINEPREFIX set)
    local view
    for view in 64 32; do
        wine reg delete "HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Desktop\Namespace\\$KAJU_UNIX_NAMESPACE_CLSID" \
            /f /reg:$view </dev/null >/dev/null 2>&1 || true
    done
    return 0
}

# Marlett, Wine's font of every caption button's picture, comes with
# fonts-wine in /usr/share/wine/fonts, but Debian's Wine 8 looks for its own
# fonts in /usr/share/fonts: without a copy in the prefix's Fonts folder,
# which Wine reads too, caption buttons show the letters that stand for their
# pictures ("r", "0 1 r"). Only Marlett is copied: Wine's Tahoma would change
# every window's text from the font the tests have been measured with.
KAJU_WINE_FONTS=${KAJU_WINE_FONTS:-/usr/share/wine/fonts}
kaju_wine_caption_font() {  # prefix
    local fonts=$1/drive_c/windows/Fonts
    [ -f "$KAJU_WINE_FONTS/marlett.ttf" ] && [ -d "$fonts" ] || return 0
    cp "$KAJU_WINE_FONTS/marlett.ttf" "$fonts/"
}
# Marlett is in the prefix.
kaju_has_caption_font() {   # prefix
    [ -f "$1/drive_c/windows/Fonts/marlett.ttf" ]
}

# What of the prefix still reaches the host, one line each: links under
# drive_c or drive letters whose target lies outside the prefix, and the
# shell's Unix namespace (read from the registry file, so the prefix's server
# must have written it: wineserver -w). Nothing printed: sealed.
kaju_prefix_leaks() {       # prefix
    local prefix entry
    prefix=$(realpath "$1")
    while IFS= read -r -d '' entry; do
        kaju_inside_prefix "$prefix" "$entry" || echo "link ${entry#"$1"/} -> $(readlink "$entry")"
    done < <(find "$1/drive_c" -type l -print0; find "$1/dosdevices" -maxdepth 1 -name '?:' -print0)
    # In the file a key's name is written with doubled backslashes.
    grep -qiF "\\Explorer\\\\Desktop\\\\Namespace\\\\$KAJU_UNIX_NAMESPACE_CLSID]" "$1/system.reg" 2>/dev/null &&
        echo "the shell's Unix namespace (\"/\") on the desktop"
    return 0
}

# Fails, saying why, when the prefix reaches the host (kaju_prefix_leaks).
kaju_check_sealed() {       # prefix
    local leaks
    leaks=$(kaju_prefix_leaks "$1")
    [ -z "$leaks" ] && return 0
    echo "The Wine prefix $1 reaches this machine's files:" >&2
    sed 's/^/  /' <<<"$leaks" >&2
    return 1
}

# Starts the prefix's Wine session and checks that it booted. Also used after
# changing settings that Wine reads at server start (drivers, ports).
kaju_wine_start_server() {
    [ -f "${KAJU_WINTOOL:-}" ] ||
        { echo "wine-env: no wintool.exe at '${KAJU_WINTOOL:-}' (KAJU_WINTOOL) for the boot check" >&2; return 1; }
    kaju_wine_restart_server
    kaju_wine_check_boot && return 0
    # Seen once on a loaded machine: a session whose service manager and mount
    # manager never came up, so that a test found no service and no process
    # image path. Such a session is not a booted Windows; it is started once
    # more, and that is logged (KAJU_BOOT_LOG) for the run to list.
    kaju_log_wine_event "the Wine session did not boot ($KAJU_BOOT_PROBLEM; its programs: $(kaju_area_programs)); started again"
    echo "wine-env: the Wine session did not boot ($KAJU_BOOT_PROBLEM); starting it again" >&2
    kaju_wine_restart_server
    kaju_wine_check_boot && return 0
    echo "wine-env: the Wine session did not boot again ($KAJU_BOOT_PROBLEM)" >&2
    return 1
}

# A wineserver started by wine would inherit ctest's output pipe and keep
# ctest waiting; it is started detached instead. Its pid is kept, so that a
# session that ends and boots again during the test is noticed at its end.
kaju_wine_restart_server() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    KAJU_WINESERVER_PID=$(kaju_wine_server_pid)
}

# The Wine server running for the test area, if any.
kaju_wine_server_pid() {
    local pid
    for pid in $(kaju_area_pids "$KAJU_TEST_AREA"); do
        case $(cat "/proc/$pid/comm" 2>/dev/null) in
            wineserver*) echo "$pid"; return 0 ;;
        esac
    done
    return 0
}

# Wine events that a passing test could hide go to the run's log
# (KAJU_BOOT_LOG), which tools/run-tests.sh lists after the run.
kaju_log_wine_event() {   # text
    echo "$(date +%T) ${KAJU_TEST_AREA##*/}: $1" >>"${KAJU_BOOT_LOG:-${KAJU_TEST_ROOT:-/tmp/kaju-tests}/wine-boot.log}"
}

# The session's server is persistent, so it ends only when killed or when it
# crashes; a different server (or none) at the end of the test means that
# the programs after that point ran in a freshly booted session.
kaju_note_session_restart() {
    [ -n "${KAJU_WINESERVER_PID:-}" ] || return 0
    local now
    now=$(kaju_wine_server_pid)
    [ "$now" = "$KAJU_WINESERVER_PID" ] && return 0
    kaju_log_wine_event "the Wine session ended during the test (its server $KAJU_WINESERVER_PID is gone${now:+; a new session runs with server $now})"
}

# Ends the session on purpose (a test that checks what a program stored once
# it has gone); the next Wine program boots a new one, which is expected.
kaju_wine_stop_server() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    KAJU_WINESERVER_PID=
}

# The session's first program (which waits for Wine's boot) checks that the
# service manager answers and that drive C: is published; what is missing goes
# to KAJU_BOOT_PROBLEM.
kaju_wine_check_boot() {
    local out=$KAJU_TEST_AREA/boot.out
    wine "$KAJU_WINTOOL" booted 60 </dev/null >"$out" 2>&1 && return 0
    KAJU_BOOT_PROBLEM=$(tr -d '\r' <"$out" | tr '\n' ' ' | sed 's/ *$//')
    return 1
}

# Tests that mount a drive of their own need root; without it the script
# ends here with a SKIP line naming what is skipped.
kaju_skip_unless_root() {  # what
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: $1 (mounting the test drive needs root)"
        exit 0
    fi
}

# A drive of the test's own: a tmpfs of the given size, mounted in the test
# area as KAJU_TEST_VOLUME and mapped to the letter in the prefix as a fixed
# disk, so nothing a test writes, fills or deletes there is the host's.
# Restarts the Wine server (drives are read at its start). Unmounted by the
# area's clean-up.
kaju_test_drive() {  # letter megabytes
    KAJU_TEST_VOLUME=$KAJU_TEST_AREA/volume
    mkdir -p "$KAJU_TEST_VOLUME"
    mount -t tmpfs -o "size=$2m" tmpfs "$KAJU_TEST_VOLUME" || { echo "FAIL: cannot mount the test drive" >&2; return 1; }
    [ "$(stat -f -c %T "$KAJU_TEST_VOLUME")" = tmpfs ] || { echo "FAIL: the test drive is not a tmpfs" >&2; return 1; }
    ln -sfn "$KAJU_TEST_VOLUME" "$WINEPREFIX/dosdevices/$1:"
    kaju_wine_set_reg 'HKLM\Software\Wine\Drives' "$1:" REG_SZ hd
    kaju_wine_start_server || return 1
}

kaju_wine_set_reg() {  # key name type data
    wine reg add "$1" /v "$2" /t "$3" /d "$4" /f </dev/null >/dev/null 2>&1
}

kaju_win_path() {      # unix path inside the prefix -> Windows path
    wine winepath -w "$1" 2>/dev/null | tr -d '\r'
}

kaju_unix_path() {     # Windows path -> unix path inside the prefix
    wine winepath -u "$1" 2>/dev/null | tr -d '\r'
}

# Runs every program of the prefix in one Wine virtual desktop, so windows get
# Wine's own captions and frames (a bare X server draws none) and helper
# programs such as wintool see the same windows. The desktop is named after
# the test area, so that a screenshot never shows another test's windows.
kaju_wine_use_desktop() {
    KAJU_WINE_DESKTOP=${KAJU_TEST_AREA##*/}
    export KAJU_WINE_DESKTOP
    # The size goes first, so that no program can meet the desktop's name
    # without its size (a desktop started so fills the whole screen), and a
    # setting that could not be written is said here, not by a later failure.
    kaju_wine_set_reg 'HKCU\Software\Wine\Explorer\Desktops' "$KAJU_WINE_DESKTOP" REG_SZ 1024x768 &&
        kaju_wine_set_reg 'HKCU\Software\Wine\Explorer' Desktop REG_SZ "$KAJU_WINE_DESKTOP" ||
        { echo "kaju_wine_use_desktop: the desktop settings could not be written" >&2; return 1; }
}

# Starts a GUI program in the background; its pid goes to KAJU_GUI_PID.
#   kaju_wine_start_gui 'C:\path\program.exe' [args...]
kaju_wine_start_gui() {
    wine "$@" </dev/null >/dev/null 2>&1 &
    KAJU_GUI_PID=$!
}

# Screenshot of this test's virtual desktop, once drawn.   kaju_wine_screenshot out.png
kaju_wine_screenshot() {
    [ -n "${KAJU_WINE_DESKTOP:-}" ] || { echo "kaju_wine_screenshot: no desktop (kaju_wine_use_desktop)" >&2; return 1; }
    "$KAJU_HARNESS/screenshot.sh" "^$KAJU_WINE_DESKTOP - Wine desktop\$" "$1" 60 >/dev/null
}

# Looking at a screenshot of the test's desktop: its pixels have the
# screen's coordinates, so the rectangles wintool prints find the controls.
# A rectangle is "left top right bottom".
kaju_shot_colours() {   # shot.png rect -> the number of colours in it
    local l t r b
    read -r l t r b <<<"$2"
    [ -n "${b:-}" ] && [ "$r" -gt "$l" ] && [ "$b" -gt "$t" ] || { echo 0; return; }
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage -format %k info:
}
# Something is drawn there: at least `least` colours (default 3).
kaju_shot_drawn() {     # what shot.png rect [least]
    local n
    n=$(kaju_shot_colours "$2" "$3")
    [ "${n:-0}" -ge "${4:-3}" ] || { echo "  $1: ${n:-0} colours at $3" >&2; return 1; }
}
# Two areas of the same size (of one or two screenshots) show different
# pictures.
kaju_shot_differ() {    # what a.png rect-a b.png rect-b
    local l t r b l2 t2 n
    read -r l t r b <<<"$3"
    read -r l2 t2 _ _ <<<"$5"
    # Each crop in parentheses: a crop applies to every image read before it.
    n=$(convert \( "$2" -crop "$((r - l))x$((b - t))+$l+$t" +repage \) \
        \( "$4" -crop "$((r - l))x$((b - t))+$l2+$t2" +repage \) \
        -compose difference -composite -format '%[fx:int(maxima*255)]' info: 2>/dev/null)
    [ "${n:-0}" -gt 16 ] || { echo "  $1: the same picture at $3 and $5" >&2; return 1; }
}
# Pixels within fuzz percent (default 8) of a colour ('rgb(r,g,b)') in a
# rectangle.
kaju_shot_pixels_near() { # shot.png rect colour [fuzz]
    local l t r b
    read -r l t r b <<<"$2"
    [ -n "${b:-}" ] && [ "$r" -gt "$l" ] && [ "$b" -gt "$t" ] || { echo 0; return; }
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage -fuzz "${4:-8}%" -fill black +opaque "$3" \
        -fill white -opaque "$3" -colorspace gray -format '%[fx:int(mean*w*h+0.5)]' info:
}
# At least `least` pixels of that colour in the rectangle.
kaju_shot_shows_colour() { # what shot.png rect colour least [fuzz]
    local n
    n=$(kaju_shot_pixels_near "$2" "$3" "$4" "${6:-8}")
    [ "${n:-0}" -ge "$5" ] || { echo "  $1: ${n:-0} pixels of $4 at $3, expected $5 or more" >&2; return 1; }
}
# Pixels of the cashew's orange in a rectangle: the programs' own icons
# (KajuUnin's and the helper's) carry it, the system's default icon does not.
kaju_shot_cashew_pixels() { # shot.png rect
    local l t r b
    read -r l t r b <<<"$2"
    [ -n "${b:-}" ] || { echo 0; return; }
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage \
        -fx '(r > 0.75 && g > 0.45 && g < 0.8 && b < 0.45) ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
}
# The pictures of main-toolbar buttons (the window's toolbar 59392): each
# drawn in the screenshot, no two alike. A picture is the 32-pixel square (at
# 96 DPI) at the top middle of its button, above the caption.
kaju_toolbar_pictures() { # window-title shot.png command...
    kaju_bar_pictures "$1" "$2" 59392 "${@:3}"
}
# The same for the buttons of another toolbar of the window.
kaju_bar_pictures() {   # window-title shot.png toolbar-id command...
    local title=$1 shot=$2 bar=$3 command l t r b bad=0 i j
    shift 3
    local rects=()
    for command in "$@"; do
        read -r l t r b <<<"$(kaju_wintool tbutton "$title" "$bar" "$command")"
        if [ -z "${b:-}" ]; then
            echo "  no toolbar button for $command" >&2
            return 1
        fi
        rects+=("$(((l + r) / 2 - 16)) $((t + 3)) $(((l + r) / 2 + 16)) $((t + 35))")
        kaju_shot_drawn "the picture of $command" "$shot" "${rects[-1]}" || bad=1
    done
    for ((i = 0; i < ${#rects[@]}; ++i)); do
        for ((j = i + 1; j < ${#rects[@]}; ++j)); do
            kaju_shot_differ "the pictures of ${*:i+1:1} and ${*:j+1:1}" "$shot" "${rects[i]}" "$shot" "${rects[j]}" ||
                bad=1
        done
    done
    [ "$bad" -eq 0 ]
}
# Pictures to compare a screenshot with, each drawn on white at 32 pixels
# (at 96 DPI) as a list draws an icon on its white rows: an icon of a file
# inside the prefix (index 0 its first, a negative one a resource id) or the
# 32-pixel picture of an icon file of the host.
kaju_prefix_icon_picture() { # out.png windows-file index
    local dir=$WINEPREFIX/drive_c/kaju-pictures name
    name=$(basename "$1" .png).bmp
    mkdir -p "$dir"
    kaju_wintool icon "$2" "$3" 32 "C:\\kaju-pictures\\$name" >/dev/null || return 1
    convert "$dir/$name" "$1"
}
kaju_ico_picture() {    # out.png file.ico
    local frame
    frame=$(identify -format '%p %w\n' "$2" 2>/dev/null | awk '$2 == 32 { print $1; exit }')
    [ -n "$frame" ] || { echo "  $2 has no 32-pixel picture" >&2; return 1; }
    convert "$2[$frame]" -background white -alpha remove -alpha off "$1"
}
# How far the best match of a picture inside a rectangle of a screenshot is
# from it: the normalized root mean square error, 0 for the very picture.
kaju_shot_picture_distance() { # shot.png rect picture.png
    local l t r b crop=$KAJU_TEST_AREA/distance-crop.png
    read -r l t r b <<<"$2"
    [ -n "${b:-}" ] && [ "$r" -gt "$l" ] && [ "$b" -gt "$t" ] || { echo 1; return; }
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage -alpha off "$crop"
    compare -metric RMSE -subimage-search "$crop" "$3" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' | head -n 1
}
# The rectangle shows that picture (close to it; default 0.05).
kaju_shot_shows_picture() { # what shot.png rect picture.png [most]
    local d
    d=$(kaju_shot_picture_distance "$2" "$3" "$4")
    awk -v d="${d:-1}" -v m="${5:-0.05}" 'BEGIN { exit !(d <= m) }' ||
        { echo "  $1: not the picture $(basename "$4") at $3 (distance ${d:-none})" >&2; return 1; }
}
# The rectangle shows none of the pictures (each farther than 0.12).
kaju_shot_shows_none_of() { # what shot.png rect picture.png...
    local what=$1 shot=$2 rect=$3 picture d bad=0
    shift 3
    for picture in "$@"; do
        d=$(kaju_shot_picture_distance "$shot" "$rect" "$picture")
        if awk -v d="${d:-1}" 'BEGIN { exit !(d <= 0.12) }'; then
            echo "  $what: $(basename "$picture") at $rect (distance $d)" >&2
            bad=1
        fi
    done
    [ "$bad" -eq 0 ]
}
# The letter tiles that once stood for browsers, Windows traces and tools,
# as pictures (in the test area): no picture may look like one of them.
kaju_letter_tile_pictures() {
    local tile out
    mkdir -p "$KAJU_TEST_AREA/letter_tiles"
    for tile in "$KAJU_HARNESS"/letter_tiles/*.ico; do
        out=$KAJU_TEST_AREA/letter_tiles/$(basename "$tile" .ico).png
        [ -f "$out" ] || kaju_ico_picture "$out" "$tile" || return 1
        echo "$out"
    done
}
kaju_shot_no_letter_tile() { # what shot.png rect
    local tiles
    mapfile -t tiles < <(kaju_letter_tile_pictures)
    [ "${#tiles[@]}" -gt 0 ] || { echo "  no letter tiles to compare with" >&2; return 1; }
    kaju_shot_shows_none_of "$1" "$2" "$3" "${tiles[@]}"
}
# No two of the rectangles show the same picture.
kaju_shot_all_differ() { # what shot.png rect...
    local what=$1 shot=$2 i j bad=0
    shift 2
    local rects=("$@")
    for ((i = 0; i < ${#rects[@]}; ++i)); do
        for ((j = i + 1; j < ${#rects[@]}; ++j)); do
            kaju_shot_differ "$what $i and $j" "$shot" "${rects[i]}" "$shot" "${rects[j]}" || bad=1
        done
    done
    [ "$bad" -eq 0 ]
}
# The rows of a rectangle that hold anything but white: "first last",
# counted from the rectangle's top; nothing when it is all white.
kaju_shot_ink_rows() {  # shot.png rect
    local l t r b
    read -r l t r b <<<"$2"
    [ -n "${b:-}" ] && [ "$r" -gt "$l" ] && [ "$b" -gt "$t" ] || return 1
    convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage -fuzz 10% -fill black -opaque white \
        -fill white +opaque black -colorspace gray -scale "1x$((b - t))!" -compress none pgm:- |
        tr -s ' \n' '\n\n' | grep -v '^$' | tail -n +5 |
        awk '$1 > 0 { if (first == "") first = NR - 1; last = NR - 1 } END { if (first != "") print first, last }'
}
# A row's check box (the ink left of its icon, within the row) sits in the
# middle of the row: its vertical centre within 2 pixels of the row's.
kaju_box_centred() {    # what shot.png row-bounds icon-rect
    local bl bt br bb il first last
    read -r bl bt br bb <<<"$3"
    read -r il _ _ _ <<<"$4"
    [ -n "${bb:-}" ] && [ -n "${il:-}" ] && [ "$il" -gt "$((bl + 2))" ] || { echo "  $1: no box left of the icon" >&2; return 1; }
    read -r first last <<<"$(kaju_shot_ink_rows "$2" "$((bl + 1)) $bt $il $bb")"
    [ -n "${last:-}" ] || { echo "  $1: no box drawn at $bl $bt $il $bb" >&2; return 1; }
    # Both centres doubled, to stay in whole pixels.
    local box=$((2 * bt + first + last)) row=$((bt + bb - 1))
    local off=$((box > row ? box - row : row - box))
    [ "$off" -le 4 ] || { echo "  $1: the box spans rows $first..$last of $bt..$bb: off the middle by $((off / 2))" >&2; return 1; }
}
# Every shown column of a list view is as wide as its caption needs in the
# list's font, with the header's margins; a missing caption fails too.
kaju_columns_fit() {    # window-title list-id
    local out width needed caption bad=0
    out=$(kaju_wintool columns "$1" "$2") || { echo "  no list $2 in \"$1\"" >&2; return 1; }
    while read -r width needed caption; do
        [ "${width:-0}" -gt 0 ] || continue
        if [ -z "$caption" ] || [ "$width" -lt $((needed + 12)) ]; then
            echo "  list $2: column \"$caption\" is $width wide, its caption needs $needed" >&2
            bad=1
        fi
    done <<<"$out"
    [ -n "$out" ] && [ "$bad" -eq 0 ]
}
# Every row label of a list view (its first cell) has room for its text.
kaju_labels_fit() {     # window-title list-id
    local out width needed text bad=0
    out=$(kaju_wintool labels "$1" "$2") || { echo "  no list $2 in \"$1\"" >&2; return 1; }
    while read -r width needed text; do
        if [ "${width:-0}" -lt "${needed:-1}" ]; then
            echo "  list $2: \"$text\" needs $needed, has $width" >&2
            bad=1
        fi
    done <<<"$out"
    [ -n "$out" ] && [ "$bad" -eq 0 ]
}

# wintool (see wintool.c) inside the prefix: wait/close/click by window title.
# Its output goes through a file: a pipe would stay open while a process that
# inherited it lives on (the desktop's explorer when wintool starts it).
kaju_wintool() {
    local out=$KAJU_TEST_AREA/wintool.out rc
    wine "$KAJU_WINTOOL" "$@" </dev/null >"$out" 2>&1
    rc=$?
    tr -d '\r' <"$out"
    return "$rc"
}

# Runs each GoogleTest program, copied to the current folder (C:\tests), with
# a filter; each must pass at least one test and skip and fail none. Its
# output goes to KAJU_TEST_OUT/<name>.txt and is shown. Prints the counts;
# fails when a program failed. Environment for the programs: set it on the call.
#   kaju_run_gtest_programs [--before command] filter program...
# --before: run before each program (a fresh fixture per program).
kaju_run_gtest_programs() {
    local before=: filter program name out passed=0 failed=0
    if [ "$1" = --before ]; then
        before=$2
        shift 2
    fi
    filter=$1
    shift
    for program in "$@"; do
        name=$(basename "$program")
        out=$KAJU_TEST_OUT/$name.txt
        $before
        cp "$program" .
        wine "C:\\tests\\$name" --gtest_filter="$filter" </dev/null >"$out" 2>&1
        cat "$out"
        if grep -q '^\[  PASSED  \] [1-9]' "$out" && ! grep -q '^\[  SKIPPED \]' "$out" &&
            ! grep -q '^\[  FAILED  \]' "$out"; then
            passed=$((passed + 1))
        else
            echo "FAILED: $name"
            failed=$((failed + 1))
        fi
    done
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# The exit code of a GoogleTest program run under Wine, from the code Wine
# gave and its output: a program that dies under Wine (a stack overflow,
# say) can still end with 0, so it passes only when it also printed its
# closing summary. Killed or crashed after a passing summary, it passes, and
# that is logged for the run's list.
#   kaju_gtest_verdict rc output-file program-name
kaju_gtest_verdict() {
    local rc=$1 log=$2 name=$3
    local passed=0
    grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$log" && ! grep -q '^\[  FAILED  \]' "$log" && passed=1
    if [ "$rc" -eq 137 ] && [ "$passed" = 1 ]; then
        # Wine's server sends SIGKILL to a process that takes over a second to
        # go once it has ended; on a loaded, emulated machine that can be one
        # whose every test had already passed.
        echo "wine-run: $name passed, then Wine's server killed it while it was exiting" >&2
        kaju_log_wine_event "$name passed, then Wine's server killed it while it was exiting (exit code 137)"
        rc=0
    elif [ "$rc" -eq 139 ] && [ "$passed" = 1 ]; then
        # A fault in the program's own code, exit code included, is a Windows
        # exception that Wine reports and turns into the exit code 0xC0000005;
        # a Unix SIGSEGV of the loader after the closing summary is Wine's own
        # process teardown failing (seen once on a loaded machine).
        echo "wine-run: $name passed, then Wine's loader crashed while the process was exiting" >&2
        kaju_log_wine_event "$name passed, then Wine's loader crashed while the process was exiting (exit code 139)"
        rc=0
    elif [ "$rc" -eq 0 ] && [ "$passed" = 0 ]; then
        echo "wine-run: $name ended without GoogleTest's closing summary (it crashed or was cut short)" >&2
        rc=1
    fi
    return "$rc"
}
