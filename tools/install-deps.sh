#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 / Ubuntu 24.04.
# Safe to run again: apt-get is only called when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libxml2-dev libzip-dev libutf8proc-dev libjemalloc-dev
  libcli11-dev  # vertical_book's options
  libssl-dev  # SHA-1 for the EPUB's name-based identifier (libcrypto, which libzip links already)
  # every picture decoded in full before a book takes it (book_model/src/picture_decoding_libs.cpp):
  # libpng, libjpeg-turbo (libjpeg-dev is libjpeg62-turbo-dev on Debian, libjpeg-turbo8-dev on
  # Ubuntu) and giflib
  libpng-dev libjpeg-dev libgif-dev
  libgtest-dev
  qt6-base-dev qt6-qpa-plugins
  fonts-noto-cjk fonts-noto-color-emoji qt6-translations-l10n  # the window's texts and dialogs
  clang-16 libclang-rt-16-dev  # the fuzz targets (libFuzzer)
  unzip
  python3-lxml  # the schema check of every book the tests write (tools/ooxml)
  epubcheck  # the check of every EPUB the tests write (brings a Java runtime)
  # the Windows cross-build and its tests under Wine (tools/check-windows.sh)
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "All build dependencies are installed."
  exit 0
fi

sudo_cmd=()
if ((EUID != 0)); then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
