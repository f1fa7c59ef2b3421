#!/bin/sh
# Adds ミレルン to the desktop's application menu for the current user, pointing
# at this kit. Run it again after moving the kit folder.
set -eu

desktop_dir=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
kit_dir=$(dirname -- "$desktop_dir")
program="$kit_dir/docx_gui"
icon="$desktop_dir/mirerun.svg"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$applications/mirerun.desktop"

case "$kit_dir" in
  *'
'*) echo "The kit's folder name holds a line break; move the kit to a plainer folder." >&2
      exit 1 ;;
esac

# Exec takes one quoted argument: \ " ` $ are escaped inside the quotes, then
# every backslash is doubled again because the value is itself an escaped
# string, and % is written %%.
exec_argument() {
  escaped=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
  printf '"%s"' "$escaped"
}

# A plain string value: only the backslash needs escaping.
string_value() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

mkdir -p "$applications"
{
  cat "$desktop_dir/mirerun.desktop.in"
  printf 'Exec=%s\n' "$(exec_argument "$program")"
  printf 'Icon=%s\n' "$(string_value "$icon")"
} > "$entry.tmp"
mv "$entry.tmp" "$entry"

if command -v update-desktop-database > /dev/null 2>&1; then
  update-desktop-database "$applications" || true
fi
echo "Registered: $entry"
