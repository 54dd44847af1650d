#!/usr/bin/env bash
# Saves a screenshot of the first visible window whose title matches, once it
# has been drawn: shots are taken every half second until three in a row are
# alike (the window has stopped painting) or four in a row show nothing new
# (it only repeats itself: a blinking caret, an animation that loops), and
# the shot is not of one colour (a window not painted yet), at most for the
# waiting time.
#   screenshot.sh "window title" out.png [seconds to wait]
set -euo pipefail
title=$1 out=$2 wait=${3:-20}
deadline=$((SECONDS + wait))
id=
while [ -z "$id" ] && [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] || sleep 0.25
done
[ -n "$id" ] || { echo "screenshot: no window titled '$title'" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
shoot() { /usr/bin/import -window "$id" "$tmp/$1.ppm"; }   # PPM: pixels only, no time stamps
blank() { [ "$(/usr/bin/identify -format %k "$tmp/last.ppm")" -le 1 ]; }
# alike: shots in a row like the one before; repeats: shots in a row that
# some earlier shot looked like.
declare -A seen=()
alike=0 repeats=0 previous=
look() {
    local sum
    sum=$(md5sum <"$tmp/last.ppm")
    if [ "$sum" = "$previous" ]; then alike=$((alike + 1)); else alike=0; fi
    if [ -n "${seen[$sum]:-}" ]; then repeats=$((repeats + 1)); else seen[$sum]=1; repeats=0; fi
    previous=$sum
}
drawn() { [ "$alike" -ge 2 ] || [ "$repeats" -ge 4 ]; }
shoot last
look
while { ! drawn || blank; } && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.5
    cp "$tmp/last.ppm" "$tmp/before.ppm"
    shoot last
    look
done
if blank; then
    echo "screenshot: '$title' shows one colour only after $wait s (never painted)" >&2
    exit 1
fi
if ! drawn; then
    # Where it changes tells what keeps painting.
    where=$(/usr/bin/convert "$tmp/before.ppm" "$tmp/last.ppm" -compose difference -composite -trim \
        -format '%wx%h%X%Y' info: 2>/dev/null || true)
    echo "screenshot: '$title' still changing after $wait s (at ${where:-?}); saving the last shot" >&2
fi
/usr/bin/convert "$tmp/last.ppm" "$out"
echo "$id"
