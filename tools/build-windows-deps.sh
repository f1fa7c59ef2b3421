#!/usr/bin/env bash
# Builds the libraries of the Windows cross-build with mingw-w64: libxml2,
# libzip and utf8proc from Debian's own source packages (the versions the Linux
# build links), GoogleTest from /usr/src/googletest. zlib is Debian's mingw
# package (libz-mingw-w64-dev). Everything lands in build/windows-deps/prefix,
# and a later run that finds the same sources there does nothing.
#
# The source packages come through a private apt state under
# build/windows-deps/apt: the system's Debian sources as deb-src entries, so
# that the machine's own apt configuration stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

deps=$root/build/windows-deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64.cmake
packages=(libxml2 libzip utf8proc)
mingw=x86_64-w64-mingw32

stamp_text() {
  printf '%s\n' "$(sha256sum "$0" "$toolchain" | cut -c1-64)"
  dpkg-query -W -f='${Package} ${Version}\n' googletest libz-mingw-w64-dev \
    g++-mingw-w64-x86-64-posix
}
if [[ -f $prefix/.built ]] && [[ "$(cat "$prefix/.built")" == "$(stamp_text)" ]]; then
  echo "Windows libraries are up to date in $prefix"
  exit 0
fi
rm -rf "$prefix" "$deps/src" "$deps/build"
mkdir -p "$deps/apt/lists/partial" "$deps/apt/sources" "$deps/src" "$deps/build"

# deb-src twins of the system's Debian (or Ubuntu) sources.
for sources in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/ubuntu.sources; do
  if [[ -f $sources ]]; then
    sed -E 's/^Types:.*/Types: deb-src/' "$sources" > "$deps/apt/sources/$(basename "$sources")"
  fi
done
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  if [[ -f $list ]] && grep -qE '^deb .*(debian|ubuntu)' "$list"; then
    grep -E '^deb .*(debian|ubuntu)' "$list" | sed 's/^deb /deb-src /' \
      > "$deps/apt/sources/$(basename "$list")"
  fi
done
apt_options=(
  -o Dir::Etc::SourceList=/dev/null
  -o "Dir::Etc::SourceParts=$deps/apt/sources"
  -o "Dir::State::Lists=$deps/apt/lists"
  -o "Dir::Cache=$deps/apt/cache"
  -o APT::Sandbox::User=root
)
apt-get "${apt_options[@]}" -qq update
(cd "$deps/src" && apt-get "${apt_options[@]}" -qq source "${packages[@]}" > /dev/null)

source_dir() { find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

build() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$deps/build/$name" -G Ninja --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" > /dev/null
  cmake --build "$deps/build/$name" -j 2 > /dev/null
  cmake --install "$deps/build/$name" > /dev/null
  echo "built $name"
}

build libxml2 "$(source_dir libxml2)" -DBUILD_SHARED_LIBS=ON \
  -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
  -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF
build libzip "$(source_dir libzip)" -DBUILD_SHARED_LIBS=ON \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
build utf8proc "$(source_dir utf8proc)" -DBUILD_SHARED_LIBS=ON
build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON

# The DLLs our libraries need from the mingw sysroot lie beside them, as they
# would beside the program in a Windows kit.
cp /usr/$mingw/lib/zlib1.dll /usr/$mingw/lib/libwinpthread-1.dll "$prefix/bin/"

stamp_text > "$prefix/.built"
echo "Windows libraries built in $prefix"
