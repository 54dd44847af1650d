#!/usr/bin/env bash
# Makes sure this machine can run 32-bit x86 Linux programs, which Wine's
# 32-bit side (every program we build) needs. Three outcomes:
#   native    - the kernel runs them itself; nothing is changed
#   emulated  - the kernel refuses them; qemu-user is installed and
#               registered with binfmt_misc for i386 ELF programs
#   neither   - no way found; exit 3 with a paragraph saying why
# Prints one line "32-bit programs: native|emulated (...)" and writes the
# word to $KAJU_CACHE/i386-mode for the test summary.
#   tools/i386-exec.sh [--check]   (--check: report only, change nothing)
# KAJU_SIMULATE_NO_I386=1 behaves as if neither way worked (for testing the
# message on any machine).
set -euo pipefail

CACHE_ROOT=${KAJU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kaju}
BINFMT=/proc/sys/fs/binfmt_misc
ENTRY=kaju-qemu-i386
QEMU=/usr/bin/qemu-i386
# i386 ELF executables and shared objects (e_type 2 or 3, e_machine 3).
MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
mode_file=$CACHE_ROOT/i386-mode

# A minimal i386 program: exit(42) through int 0x80, nothing else.
#   write_probe path [pad]
# With pad=1 a byte of the ELF header's padding is set: the kernel's own
# loader ignores it, but binfmt_misc entries for i386 (which want the
# padding zero) do not take the program, so it runs only natively. That
# tells native support without switching any binfmt entry off, which would
# break every 32-bit program started meanwhile.
write_probe() {
    local pad='\000'
    [ "${2:-0}" = 1 ] && pad='\001'
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000'"$pad"\
'\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000'\
'\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000'\
'\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010'\
'\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000'\
'\000\020\000\000\270\001\000\000\000\273\052\000\000\000\315\200' >"$1"
    chmod +x "$1"
}

probe_runs() { # probe-path -> 0 when it ran and returned 42
    [ -z "${KAJU_SIMULATE_NO_I386:-}" ] || return 1
    local rc=0
    "$1" >/dev/null 2>&1 || rc=$?
    [ "$rc" -eq 42 ]
}

# binfmt entries that take i386 ELF programs (ours or anyone's).
i386_entries() {
    [ -d "$BINFMT" ] || return 0
    local f magic
    for f in "$BINFMT"/*; do
        case ${f##*/} in register|status) continue;; esac
        magic=$(awk '$1 == "magic" { print $2 }' "$f" 2>/dev/null || true)
        # e_ident class/data 0101..., e_machine 0300 at bytes 18-19
        [ "${magic:0:12}" = 7f454c460101 ] && [ "${magic:36:4}" = 0300 ] && echo "$f"
    done
    return 0
}

backports_suite() {
    local f=/etc/apt/sources.list.d/kaju-backports.sources mirror
    [ -f "$f" ] && return 0
    # The main mirror already configured; backports has no security mirror.
    mirror=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$mirror" | $SUDO tee "$f" >/dev/null
    $SUDO apt-get update -q >/dev/null
}

install_qemu() {
    # bookworm's own qemu 7.2 mishandles a mapping flag Wine relies on and
    # takes minutes per process; backports' qemu does not.
    if dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | grep -q bpo; then return 0; fi
    backports_suite
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
        -t bookworm-backports qemu-user >/dev/null
}

register_qemu() {
    if [ ! -f "$BINFMT/register" ]; then
        $SUDO mount -t binfmt_misc binfmt_misc "$BINFMT"
    fi
    # An older registration keeps its emulator open (fix-binary flag), so a
    # new qemu would not be used until it is removed.
    local e
    for e in $(i386_entries); do echo -1 | $SUDO tee "$e" >/dev/null; done
    # F: the emulator is opened now, so it works in any mount namespace.
    # P: the program sees its own argv[0], as Wine's loader expects.
    printf ':%s:M::%s:%s:%s:FP' "$ENTRY" "$MAGIC" "$MASK" "$QEMU" | $SUDO tee "$BINFMT/register" >/dev/null
}

# Our registration is in place, names backports' qemu and runs the probe.
our_emulator_ready() {
    [ -f "$BINFMT/$ENTRY" ] && grep -qx enabled "$BINFMT/$ENTRY" \
        && dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | grep -q bpo \
        && probe_runs "$1"
}

explain_failure() {
    cat >&2 <<'MSG'
32-bit programs: cannot run on this machine.
Every program of this project is a 32-bit Windows program, and Wine runs those
through its 32-bit Linux loader. This machine's kernel refuses 32-bit x86
programs, and running them through qemu-user (binfmt_misc) did not work either:
the qemu-user package could not be installed from bookworm-backports, or
binfmt_misc could not be mounted or written (that needs root and a kernel with
binfmt_misc support). The build itself still works (tools/build.sh); no test
and no program can run here until one of the two ways is available.
MSG
}

main() {
    local check_only=0
    [ "${1:-}" = --check ] && check_only=1
    mkdir -p "$CACHE_ROOT"
    probe=$(mktemp "$CACHE_ROOT/i386-probe-XXXXXX")
    native_probe=$(mktemp "$CACHE_ROOT/i386-probe-XXXXXX")
    trap 'rm -f "$probe" "$native_probe"' EXIT
    write_probe "$probe"
    write_probe "$native_probe" 1

    if probe_runs "$native_probe"; then
        echo native >"$mode_file"
        echo "32-bit programs: native"
        return 0
    fi
    if [ "$check_only" -eq 0 ] && [ -z "${KAJU_SIMULATE_NO_I386:-}" ] && ! our_emulator_ready "$probe"; then
        { install_qemu && register_qemu; } >&2 || true
    fi
    if probe_runs "$probe"; then
        echo emulated >"$mode_file"
        echo "32-bit programs: emulated (qemu-user $($QEMU --version | awk 'NR == 1 { print $3 }'), this machine's kernel runs 64-bit code only)"
        return 0
    fi
    echo none >"$mode_file"
    explain_failure
    return 3
}

main "$@"
