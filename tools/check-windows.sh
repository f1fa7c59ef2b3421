#!/usr/bin/env bash
# The Windows build, tested here: builds the libraries for Windows
# (tools/build-windows-deps.sh), cross-builds the document layer, the engine,
# the two command-line converters and their test suites with mingw-w64, and
# runs the suites under Wine. Then the cross-built converter, laid out as a
# development kit in a folder with a Japanese name and a blank, converts the
# sample manuscript and prints its report, and vertical_book converts it again
# with the kit's template, beside the manuscript, and makes its EPUB. The
# desktop window is not built: Debian has no Qt for mingw.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/build-windows-deps.sh

# One Wine server for the whole check, started with no streams of ours and
# ended at the end: every program then finds it and its helper processes
# running, and none of them is started again with a caller's pipe to hold.
# (A fresh Wine prefix takes its time once, here.)
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
tools/wine-run.sh cmd /c exit 0 < /dev/null > /dev/null 2>&1
"$wineserver" -k < /dev/null > /dev/null 2>&1 || true
"$wineserver" -w < /dev/null > /dev/null 2>&1 || true
"$wineserver" --persistent < /dev/null > /dev/null 2>&1
tools/wine-run.sh cmd /c exit 0 < /dev/null > /dev/null 2>&1

scratch=$(mktemp -d)
trap '"$wineserver" -k < /dev/null > /dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

# A test that fails is run once more (the preset's "until-pass" of 2): under
# Wine a test process now and then ends at its start, with no output of its
# own, and passes when run again; a real fault fails twice.
cmake --workflow --preset windows-cross
kit="$scratch/縦書き 作品"
book_dir="$kit/books/見本 の本"
mkdir -p "$kit/scripts" "$kit/template" "$book_dir"
cp build/windows-cross/convert_to_vertical_docx/convert_to_vertical_docx.exe "$kit/scripts/"
cp build/windows-cross/vertical_book/vertical_book.exe "$kit/scripts/"
cp build/windows-deps/prefix/bin/*.dll "$kit/scripts/"  # beside the program, as in a kit
cp template/vertical_docx_template.docx template/vertical_book.css "$kit/template/"
cp examples/sample/book.md "$book_dir/原稿.md"

cd "$kit"
report=$(WINEPATH='' "$root/tools/wine-run.sh" scripts/convert_to_vertical_docx.exe \
  'template\vertical_docx_template.docx' 'books\見本 の本\原稿.md' 'books\見本 の本\縦書き版.docx' |
  tr -d '\r')
echo "$report"
if [[ "$report" != *"All tasks completed successfully!"* ]] ||
  ! unzip -tq "$book_dir/縦書き版.docx" > /dev/null; then
  echo "the cross-built converter did not convert the sample under Wine" >&2
  exit 1
fi
batch=$(WINEPATH='' "$root/tools/wine-run.sh" scripts/vertical_book.exe 'books\見本 の本\原稿.md' |
  tr -d '\r')
echo "$batch"
if [[ "$batch" != 'converted: books\見本 の本\原稿.md -> books\見本 の本\原稿.docx '* ]] ||
  ! unzip -tq "$book_dir/原稿.docx" > /dev/null; then
  echo "the cross-built batch converter did not convert the sample under Wine" >&2
  exit 1
fi
epub=$(WINEPATH='' "$root/tools/wine-run.sh" scripts/vertical_book.exe --format epub \
  'books\見本 の本\原稿.md' | tr -d '\r')
echo "$epub"
if [[ "$epub" != 'converted: books\見本 の本\原稿.md -> books\見本 の本\原稿.epub '* ]] ||
  ! unzip -tq "$book_dir/原稿.epub" > /dev/null; then
  echo "the cross-built batch converter did not make the sample's EPUB under Wine" >&2
  exit 1
fi
echo "Windows checks passed: the suites under Wine and the sample from \"縦書き 作品\""
