#!/usr/bin/env bash
# Runs a Windows program under Wine with the cross-build's libraries on its
# path, in a Wine prefix of its own under build/. CMake uses it as the emulator
# of the mingw-w64 build (cmake/mingw-w64.cmake); it also serves by hand:
#
#   tools/wine-run.sh build/windows/convert_to_vertical_docx/convert_to_vertical_docx.exe ...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The libraries' DLLs, unless the caller says otherwise (WINEPATH='' for a
# program with its DLLs beside it).
export WINEPATH=${WINEPATH-$root/build/windows-deps/prefix/bin}
# No window may open: Wine's desktop needs no display for console programs.
unset DISPLAY WAYLAND_DISPLAY

find_tool() {
  local candidate
  for candidate in "$@"; do
    if command -v "$candidate" > /dev/null; then
      echo "$candidate"
      return
    fi
  done
  echo "wine-run.sh: Wine is not installed (Debian: wine64)" >&2
  exit 127
}
wine=$(find_tool wine64 /usr/lib/wine/wine64 wine)
wineserver=$(find_tool wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver)

# Wine's server and its helper processes outlive the program. Started here
# with no streams of ours, they cannot hold a caller's pipe open after the
# program ended (test discovery and CTest read the program's output to its end).
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  "$wine" wineboot --init < /dev/null > /dev/null 2>&1
fi
"$wineserver" --persistent=60 < /dev/null > /dev/null 2>&1 || true

# Nor does the program itself get the caller's pipes: a helper that Wine starts
# for it would inherit them and keep them open until the server ends, minutes
# later. Its output goes through files, passed on once it has ended.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
status=0
"$wine" "$@" > "$output" 2> "$errors" || status=$?
cat "$output"
cat "$errors" >&2
exit "$status"
