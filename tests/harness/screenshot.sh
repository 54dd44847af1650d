#!/usr/bin/env bash
# Saves a screenshot of the first visible window whose title matches.
#   screenshot.sh "window title" out.png [seconds to wait for it]
set -euo pipefail
title=$1 out=$2 wait=${3:-20}
for _ in $(seq $((wait * 4))); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.25
done
[ -n "${id:-}" ] || { echo "screenshot: no window titled '$title'" >&2; exit 1; }
sleep 1   # let it paint
/usr/bin/import -window "$id" "$out"
echo "$id"
