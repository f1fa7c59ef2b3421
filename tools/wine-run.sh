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
export WINEPATH="$root/build/windows-deps/prefix/bin${WINEPATH:+;$WINEPATH}"
# No window may open: Wine's desktop needs no display for console programs.
unset DISPLAY WAYLAND_DISPLAY

for wine in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$wine" > /dev/null; then
    exec "$wine" "$@"
  fi
done
echo "wine-run.sh: Wine is not installed (Debian: wine64)" >&2
exit 127
