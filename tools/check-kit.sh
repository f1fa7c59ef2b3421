#!/usr/bin/env bash
# Builds the kit, installs it into a temporary folder and runs the installed
# program's self-test there, then unpacks the archive elsewhere and runs the
# self-test again. Neither run has a display. In both places the batch
# converter must start and convert the sample with the kit's own template.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset kit

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expect_pass() {
  local program=$1
  local output
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --selftest)
  if [[ "$output" != "SELFTEST: PASS 15 paragraphs" ]]; then
    echo "self-test of $program printed: $output" >&2
    exit 1
  fi
  echo "$program: $output"
}

expect_batch_converter() {
  local kit=$1
  local version output
  version=$("$kit/vertical_book" --version)
  if [[ "$version" != "vertical_book "* ]]; then
    echo "$kit/vertical_book --version printed: $version" >&2
    exit 1
  fi
  output=$("$kit/vertical_book" -o "$scratch/batch.docx" "$kit/sample/book.md")
  if [[ "$output" != "converted: "* ]] || [[ ! -s "$scratch/batch.docx" ]]; then
    echo "$kit/vertical_book did not convert the sample: $output" >&2
    exit 1
  fi
  rm "$scratch/batch.docx"
  echo "$kit/vertical_book: $version; $output"
  # The EPUB finds the kit's stylesheet.
  output=$("$kit/vertical_book" --format epub -o "$scratch/batch.epub" "$kit/sample/book.md")
  if [[ "$output" != "converted: "* ]] || [[ ! -s "$scratch/batch.epub" ]]; then
    echo "$kit/vertical_book did not make the sample's EPUB: $output" >&2
    exit 1
  fi
  rm "$scratch/batch.epub"
  echo "$kit/vertical_book: $output"
}

cmake --install build/kit --prefix "$scratch/installed"
expect_pass "$scratch/installed/docx_gui"
expect_batch_converter "$scratch/installed"

archives=(build/kit/package/vertical-docx-kit-*.tar.gz)
if ((${#archives[@]} != 1)); then
  echo "expected one kit archive, found: ${archives[*]}" >&2
  exit 1
fi
mkdir "$scratch/unpacked"
tar -xzf "${archives[0]}" -C "$scratch/unpacked"
top=("$scratch/unpacked"/*)
if ((${#top[@]} != 1)) || [[ ! -d "${top[0]}" ]]; then
  echo "the archive must hold one top folder" >&2
  exit 1
fi
for part in docx_gui vertical_book template/vertical_docx_template.docx template/vertical_book.css books sample/book.md sample/showcase/book.md sample/showcase/picture.png README.txt; do
  [[ -e "${top[0]}/$part" ]] || { echo "the kit lacks $part" >&2; exit 1; }
done
expect_pass "${top[0]}/docx_gui"
expect_batch_converter "${top[0]}"
echo "Kit checks passed: ${archives[0]}"
