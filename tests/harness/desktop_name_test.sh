#!/usr/bin/env bash
# Each test area gets a Wine desktop of its own name, and the screenshot looks
# for that desktop's window, so two tests running at once never shoot each
# other's windows. Registry writes and the shot itself are recorded, not run.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '#!/bin/sh\necho "$1" > "%s/title"\n' "$scratch" > "$scratch/screenshot.sh"
chmod +x "$scratch/screenshot.sh"

desktop_of() {   # test area -> "registry Desktop value|screenshot window title"
    (
        KAJU_TEST_AREA=$1 KAJU_HARNESS=$scratch
        kaju_wine_set_reg() { [ "$2" = Desktop ] && printf '%s' "$4" > "$scratch/desktop"; return 0; }
        kaju_wine_use_desktop
        kaju_wine_screenshot "$scratch/shot.png"
        echo "$(cat "$scratch/desktop")|$(cat "$scratch/title")"
    )
}

a=$(desktop_of /tmp/kaju-tests/kajuunin_startup-Ab12Cd)
b=$(desktop_of /tmp/kaju-tests/qrdsobre_dialog-Xy34Zw)
echo "area a: $a"
echo "area b: $b"
failed=0
[ "${a%%|*}" != "${b%%|*}" ] || { echo "FAIL: both areas use the desktop '${a%%|*}'" >&2; failed=1; }
for pair in "$a" "$b"; do
    desktop=${pair%%|*} title=${pair#*|}
    [[ "$desktop - Wine desktop" =~ $title ]] || { echo "FAIL: title '$title' misses desktop '$desktop'" >&2; failed=1; }
done
[[ "${a%%|*} - Wine desktop" =~ ${b#*|} ]] && { echo "FAIL: area b's screenshot would match area a's desktop" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
