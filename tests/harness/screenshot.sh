#!/usr/bin/env bash
# Saves a screenshot of the first visible window whose title matches, once it
# has been drawn: shots are taken every half second until three in a row are
# alike (the window has stopped painting) and the shot is not of one colour
# (a window not painted yet), at most for the waiting time.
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
shoot last
alike=1
while { [ "$alike" -lt 3 ] || blank; } && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.5
    shoot next
    if cmp -s "$tmp/last.ppm" "$tmp/next.ppm"; then alike=$((alike + 1)); else alike=1; fi
    mv "$tmp/next.ppm" "$tmp/last.ppm"
done
if blank; then
    echo "screenshot: '$title' shows one colour only after $wait s (never painted)" >&2
    exit 1
fi
[ "$alike" -ge 3 ] || echo "screenshot: '$title' still changing after $wait s; saving the last shot" >&2
/usr/bin/convert "$tmp/last.ppm" "$out"
echo "$id"
