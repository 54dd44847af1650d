#!/usr/bin/env bash
# The sealing of Wine prefixes that the tests and tools/run.sh share
# (wine-env.sh):
# - every link below the profiles that leaves the prefix, at any depth,
#   becomes a real folder; links that stay inside are kept;
# - kaju_prefix_leaks names every link under drive_c and every drive letter
#   that leaves the prefix, and the shell's Unix namespace, and
#   kaju_check_sealed refuses such a prefix;
# - a test area's prefix (made from the template) is sealed, its desktop
#   offers no Unix file system ("/") and it has Wine's caption font
#   (without it caption buttons show letters: "r", "0 1 r").
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
failed=0 passed=0
check() { # description command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# 1. A prefix as a user's Wine leaves it: its profile linked to the user's
#    home, drive Z: on the root, the Unix namespace on the desktop.
prefix=$scratch/prefix
home=$scratch/home
profile=$prefix/drive_c/users/someone
mkdir -p "$home/Documents" "$profile/AppData/Roaming/Microsoft/Windows" "$profile/AppData/Local" \
    "$prefix/dosdevices" "$prefix/drive_c/windows"
ln -s "$home/Documents" "$profile/Documents"
ln -s "$home" "$profile/AppData/Roaming/Microsoft/Windows/Templates"
ln -s ../../../windows "$profile/AppData/Local/Windows"          # stays inside
ln -s / "$prefix/drive_c/host-root"                                # outside the profile
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
ln -s /dev/ttyS0 "$prefix/dosdevices/com1"                         # a port, not a drive
printf '%s\n' 'WINE REGISTRY Version 2' '' \
    '[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\Namespace\\{9D20AAE8-0625-44B0-9CA7-71889C2254D9}] 1' \
    '@="/"' >"$prefix/system.reg"

leaks=$(kaju_prefix_leaks "$prefix")
echo "leaks found:"
sed 's/^/  /' <<<"$leaks"
for leak in "drive_c/users/someone/Documents" "drive_c/users/someone/AppData/Roaming/Microsoft/Windows/Templates" \
    "drive_c/host-root" "dosdevices/z:"; do
    check "$leak is named as leaving the prefix" grep -q "^link $leak -> " <<<"$leaks"
done
check "the Unix namespace is named" grep -q "Unix namespace" <<<"$leaks"
check "the link inside the prefix is not named" bash -c '! grep -q "AppData/Local/Windows" <<<"$1"' _ "$leaks"
check "the serial port is not named" bash -c '! grep -q com1 <<<"$1"' _ "$leaks"
refused() { ! kaju_check_sealed "$prefix" 2>/dev/null; }
refusal_says_why() {
    local said
    said=$(kaju_check_sealed "$prefix" 2>&1)
    grep -q "reaches this machine's files" <<<"$said" && grep -q "Templates" <<<"$said"
}
check "such a prefix is refused" refused
check "the refusal says what leaves it" refusal_says_why

kaju_own_user_folders "$prefix"
for folder in Documents AppData/Roaming/Microsoft/Windows/Templates; do
    check "$folder is a real folder of the prefix" bash -c '[ -d "$1" ] && [ ! -L "$1" ]' _ "$profile/$folder"
done
check "the link inside the prefix stays a link" test -L "$profile/AppData/Local/Windows"
check "the user's own folder is untouched" test -d "$home/Documents"
leaks=$(kaju_prefix_leaks "$prefix")
check "after the sealing no profile link leaves the prefix" bash -c '! grep -q "drive_c/users" <<<"$1"' _ "$leaks"

# 2. A test area's prefix, from the template.
if [ -n "${KAJU_WINTOOL:-}" ]; then
    kaju_wine_env prefix_seal || exit 1
    check "a test area's prefix reaches nothing outside" test -z "$(kaju_prefix_leaks "$WINEPREFIX")"
    kaju_wine_use_desktop
    desktop=$(kaju_wintool desktop)
    echo "desktop items:"
    sed 's/^/  /' <<<"$desktop"
    check "the desktop lists My Computer" grep -qi '{20D04FE0-3AEA-1069-A2D8-08002B30309D}' <<<"$desktop"
    check "the desktop offers no Unix file system" \
        bash -c '! grep -qiE "9D20AAE8-0625-44B0-9CA7-71889C2254D9|^/	|	/$" <<<"$1"' _ "$desktop"
    caption_font=$(kaju_wintool font Marlett)
    echo "Marlett resolves to: $caption_font"
    check "Wine's caption font (Marlett) is there, so caption buttons show pictures" test "$caption_font" = Marlett
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
