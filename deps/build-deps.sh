#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into a
# cache folder outside the build tree, as static i686-w64-mingw32 libraries.
# Prints the prefix on its last line. A second run with the same versions,
# recipes and compiler reuses the cache and returns at once.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
HOST=i686-w64-mingw32
CC_BIN=$HOST-gcc-posix
CXX_BIN=$HOST-g++-posix
CACHE_ROOT=${KAJU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kaju}
JOBS=$(nproc)

VERSIONS_FILE=${KAJU_VERSIONS_FILE:-$here/versions.txt}

log() { printf '[deps %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

upstream_of() { local v=${1#*:}; echo "${v%-*}"; }

# Debian replaces a source package in the archive at each security or point
# release, so a pinned revision can vanish. Take the newest revision of the
# same upstream release then, and say so; fail only when the upstream release
# itself is gone.
resolve_version() { # name pinned -> prints the version to build
    local name=$1 pinned=$2 available v best= up
    available=$(apt-cache showsrc "$name" 2>/dev/null \
        | awk -v n="$name" '/^Package:/ { p = $2 } /^Version:/ && p == n { print $2 }' | sort -u)
    if grep -qxF -- "$pinned" <<<"$available"; then echo "$pinned"; return 0; fi
    up=$(upstream_of "$pinned")
    for v in $available; do
        [ "$(upstream_of "$v")" = "$up" ] || continue
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    if [ -z "$best" ]; then
        log "$name: neither the pinned $pinned nor any revision of upstream $up is in the archive" \
            "(it serves: ${available//$'\n'/ }); update deps/versions.txt"
        return 1
    fi
    log "note: $name $pinned is no longer in the archive; building $best (same upstream release $up)"
    echo "$best"
}

# "name version" lines of what is actually built, in versions.txt's order.
resolve_all() {
    local name pinned
    while read -r name pinned _; do
        case $name in ''|'#'*) continue;; esac
        local v; v=$(resolve_version "$name" "$pinned") || return 1
        echo "$name $v"
    done <"$VERSIONS_FILE"
}

RESOLVED=$(resolve_all) || exit 1
version_of() { awk -v n="$1" '$1 == n { print $2 }' <<<"$RESOLVED"; }

cache_key() {
    { echo "$RESOLVED"; cat "$here/build-deps.sh" "$here/toolchain-i686-mingw.cmake"
      $CXX_BIN --version | head -n 1; } | sha256sum | cut -c1-16
}

PREFIX=$CACHE_ROOT/deps-$(cache_key)
WORK=$CACHE_ROOT/work-$$


fetch_source() {   # name -> prints the unpacked source folder
    local name=$1 ver
    ver=$(version_of "$name")
    mkdir -p "$WORK/$name"
    ( cd "$WORK/$name" && apt-get source -q "$name=$ver" >apt.log 2>&1 ) || {
        # rapidxml's Debian part is missing from the archive; its original
        # tarball (the whole library) still arrives.
        if [ "$name" = rapidxml ] && ls "$WORK/$name"/*.orig.tar.* >/dev/null 2>&1; then
            ( cd "$WORK/$name" && tar xf ./*.orig.tar.* )
        else
            cat "$WORK/$name/apt.log" >&2; log "apt-get source $name=$ver failed"; exit 1
        fi
    }
    find "$WORK/$name" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

cmake_cross() {    # srcdir builddir args...
    local src=$1 bld=$2; shift 2
    cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-i686-mingw.cmake" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$bld.configure.log" 2>&1 || { tail -40 "$bld.configure.log" >&2; exit 1; }
    cmake --build "$bld" -j "$JOBS" >"$bld.build.log" 2>&1 || { tail -40 "$bld.build.log" >&2; exit 1; }
    cmake --install "$bld" >/dev/null
}

autotools_cross() { # srcdir args...
    local src=$1; shift
    ( cd "$src" && ./configure --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
        CC=$CC_BIN CXX=$CXX_BIN CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" "$@" \
        >configure.out 2>&1 ) || { tail -40 "$src/configure.out" >&2; exit 1; }
}

make_in() { # srcdir make-args...
    local src=$1; shift
    ( cd "$src" && make -j "$JOBS" "$@" >make.out 2>&1 ) || { tail -40 "$src/make.out" >&2; exit 1; }
}

build_zlib() {
    local s; s=$(fetch_source zlib)
    ( cd "$s" && CHOST=$HOST CC=$CC_BIN AR=$HOST-ar RANLIB=$HOST-ranlib \
        ./configure --static --prefix="$PREFIX" >configure.out 2>&1 )
    make_in "$s" libz.a
    make_in "$s" install
}

build_libpng() {
    local s; s=$(fetch_source libpng1.6)
    autotools_cross "$s"
    make_in "$s" install
}

build_sqlite() {
    local s; s=$(fetch_source sqlite3)
    ( cd "$s" && autoreconf -fi >autoreconf.out 2>&1 )
    autotools_cross "$s" config_TARGET_EXEEXT=.exe --disable-tcl --disable-readline \
        --disable-editline --disable-load-extension --enable-threadsafe
    make_in "$s" BEXE= CROSS_BUILDING=yes BCC=gcc libsqlite3.la
    make_in "$s" BEXE= CROSS_BUILDING=yes BCC=gcc lib_install
    mkdir -p "$PREFIX/include" && cp "$s/sqlite3.h" "$s/src/sqlite3ext.h" "$PREFIX/include/"
}

build_jsoncpp() {
    local s; s=$(fetch_source libjsoncpp)
    cmake_cross "$s" "$WORK/jsoncpp-build" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF
}

build_libffi() {
    local s; s=$(fetch_source libffi)
    autotools_cross "$s" --disable-docs --disable-multi-os-directory
    make_in "$s" install
}

build_mbedtls() {
    local s; s=$(fetch_source mbedtls)
    cmake_cross "$s" "$WORK/mbedtls-build" -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF \
        -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DMBEDTLS_FATAL_WARNINGS=OFF
}

build_curl() {
    local s; s=$(fetch_source curl)
    # Debian renames the library per TLS backend; undo that so the plain
    # libcurl is built.
    ( cd "$s" && for p in 99_nss.patch 90_gnutls.patch; do
          [ -f "debian/patches/$p" ] && patch -R -p1 -s <"debian/patches/$p" || true
      done && autoreconf -fi >autoreconf.out 2>&1 )
    autotools_cross "$s" --with-mbedtls="$PREFIX" --without-zlib --without-brotli \
        --without-zstd --without-libpsl --without-nghttp2 --without-libidn2 --without-librtmp \
        --without-libssh2 --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
        --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher --disable-mqtt \
        --disable-smb --disable-ftp --disable-file --disable-manual --disable-docs --enable-http \
        --without-ca-bundle --without-ca-path
    make_in "$s/lib" install
    make_in "$s/include" install
}

build_rapidxml() {
    local s; s=$(fetch_source rapidxml)
    mkdir -p "$PREFIX/include/rapidxml"
    cp "$s"/rapidxml*.hpp "$PREFIX/include/rapidxml/"
}

build_googletest() {
    local s; s=$(fetch_source googletest)
    cmake_cross "$s" "$WORK/googletest-build" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
}

main() {
    if [ "${1:-}" = --resolve ]; then echo "$RESOLVED"; return 0; fi
    if [ -f "$PREFIX/.complete" ]; then
        log "cached: $PREFIX"
        echo "$PREFIX"; return 0
    fi
    rm -rf "$PREFIX"; mkdir -p "$PREFIX" "$WORK"
    trap 'rm -rf "$WORK"' EXIT
    local t0=$SECONDS
    for lib in zlib libpng sqlite jsoncpp libffi mbedtls curl rapidxml googletest; do
        local t=$SECONDS
        "build_$lib"
        log "$lib built in $((SECONDS - t)) s"
    done
    touch "$PREFIX/.complete"
    log "all dependencies built in $((SECONDS - t0)) s into $PREFIX"
    echo "$PREFIX"
}

main "$@"
