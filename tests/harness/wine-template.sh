#!/usr/bin/env bash
# Builds (once) a template Wine prefix for the tests and prints its folder.
#   wine-template.sh win64|win32
# The template is kept in two parts: the prefix without Wine's own DLLs and
# programs (a tar, unpacked per test) and those DLLs (hard-linked per test,
# since they are large and never written). Keyed by the Wine version and this
# script, kept in the cache folder outside the build tree.
set -euo pipefail

arch=${1:-win64}
case "$arch" in win64|win32) ;; *) echo "wine-template: unknown arch $arch" >&2; exit 2;; esac
here=$(cd "$(dirname "$0")" && pwd)
CACHE_ROOT=${KAJU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kaju}
# Wine's caption font is copied in (kaju_wine_caption_font): a template made
# before fonts-wine was installed is made again.
key=$( { wine --version; cat "$here/wine-template.sh"; ls /usr/share/wine/fonts 2>/dev/null; } | sha256sum | cut -c1-12)
out=$CACHE_ROOT/wine-$arch-$key

if [ -f "$out/.complete" ]; then echo "$out"; exit 0; fi

lock=$CACHE_ROOT/wine-$arch.lock
mkdir -p "$CACHE_ROOT"
exec 9>"$lock"
flock 9
if [ -f "$out/.complete" ]; then echo "$out"; exit 0; fi

t0=$SECONDS
work=$(mktemp -d "$CACHE_ROOT/wine-build-XXXXXX")
trap 'WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEARCH=$arch WINEDEBUG=-all
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset DISPLAY

wineboot --init </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
# No menus or file associations written into the host's desktop.
wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f </dev/null >/dev/null 2>&1
# No crash dialog waiting for a click when a test program faults.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
# Nor is the host's file system, through the shell's Unix namespace.
. "$here/wine-env.sh"
kaju_hide_unix_namespace
kaju_wine_caption_font "$WINEPREFIX"
wineserver -w
# The host's root is not reachable from a test prefix.
rm -f "$WINEPREFIX/dosdevices/z:"

# Move Wine's own DLLs and programs (identical to the installed builtins)
# into the shared part.
mkdir -p "$work/out/sys"
move_builtins() { # dir-in-prefix builtin-dir
    local rel=$1 lib=$2 f b
    [ -d "$WINEPREFIX/$rel" ] && [ -d "$lib" ] || return 0
    mkdir -p "$work/out/sys/$rel"
    for f in "$WINEPREFIX/$rel"/*; do
        [ -f "$f" ] && [ ! -L "$f" ] || continue
        b=${f##*/}
        if [ -f "$lib/$b" ] && cmp -s "$f" "$lib/$b"; then
            mv "$f" "$work/out/sys/$rel/$b"
        fi
    done
}
if [ "$arch" = win64 ]; then
    move_builtins drive_c/windows/system32 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
    move_builtins drive_c/windows/syswow64 /usr/lib/i386-linux-gnu/wine/i386-windows
else
    move_builtins drive_c/windows/system32 /usr/lib/i386-linux-gnu/wine/i386-windows
fi
chmod -R a-w "$work/out/sys"
tar -C "$WINEPREFIX" -cf - . | zstd -q -1 -T0 -o "$work/out/prefix.tar.zst"
rm -rf "$out"
mv "$work/out" "$out"
touch "$out/.complete"
echo "[wine] $arch template built in $((SECONDS - t0)) s" >&2
echo "$out"
