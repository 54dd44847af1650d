#!/usr/bin/env bash
# Installs the Debian packages that the cross build and the Wine tests need.
# Idempotent: a second run installs nothing new and takes a few seconds.
# Also makes sure 32-bit x86 programs run (tools/i386-exec.sh).
set -euo pipefail

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then SUDO=sudo; else
            echo "setup-machine: run as root (or install sudo)" >&2; exit 1
        fi
    else
        SUDO=
    fi
}

PACKAGES=(
    # cross toolchain and build
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
    cmake make ninja-build autoconf automake libtool pkg-config dpkg-dev file
    # Wine (64-bit prefix with the 32-bit loader) and the display for GUI tests;
    # fonts-wine, a recommendation that --no-install-recommends leaves out,
    # has Marlett, the font of every window's caption buttons
    wine wine64 wine32:i386 fonts-wine xvfb xauth xdotool imagemagick
    # test peers
    nsis msitools wixl gcab osslsigncode socat openssl sqlite3 tcl python3 xz-utils zstd
)

add_deb_src() {
    local f=/etc/apt/sources.list.d/kaju-deb-src.sources
    [ -f "$f" ] && return 0
    # Same mirrors and suites as the binary entries, so `apt-get source` serves
    # exactly the versions the machine installs.
    $SUDO sh -c "sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > '$f'" 2>/dev/null \
        || $SUDO sh -c "grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/kaju-deb-src.list"
    return 1
}

all_installed() {
    local status
    status=$(dpkg-query -W -f='${Status}\n' "${PACKAGES[@]}" 2>/dev/null) || return 1
    ! grep -qv 'install ok installed' <<<"$status"
}

main() {
    need_root
    local changed=0
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386; changed=1
    fi
    add_deb_src || changed=1
    if all_installed && [ "$changed" -eq 0 ]; then
        echo "setup-machine: packages already installed"
        enable_i386_programs
    else
        $SUDO apt-get update -q
        # Before the i386 packages: their install scripts run 32-bit
        # programs, which fail with "Exec format error" on a machine that
        # runs 64-bit code only until the emulator is registered.
        enable_i386_programs
        install_packages
    fi
}

# 32-bit programs natively or through qemu-user; where neither works the
# build still goes on, and test.sh / run.sh stop with the reason.
enable_i386_programs() {
    "$(dirname "$0")/i386-exec.sh" || true
}

install_packages() {
    export DEBIAN_FRONTEND=noninteractive
    # Packages left half set up by an earlier run, whose scripts could not
    # run yet, are finished first (apt refuses to work on top of them).
    $SUDO dpkg --configure -a
    $SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
    # The posix threading model gives std::thread and std::mutex.
    $SUDO update-alternatives --set i686-w64-mingw32-gcc /usr/bin/i686-w64-mingw32-gcc-posix >/dev/null 2>&1 || true
    $SUDO update-alternatives --set i686-w64-mingw32-g++ /usr/bin/i686-w64-mingw32-g++-posix >/dev/null 2>&1 || true
}

main "$@"
