#!/usr/bin/env bash
# Shows the converter window on a virtual X display (Xvfb), reads UTF-8.txt
# through its dialog, and captures the window to docs/window.png and the
# dialog to docs/open-dialog.png. Then installs the build into a temporary
# root and starts it as the menu does, from an empty home folder, and
# captures the window with its dialog open in the user's own BeforeFile to
# docs/menu-start.png; docs/icon.png shows the icon at each size.
# Usage: scripts/screenshot.sh [OUTPUT_PNG]
# BUILD_DIR=<a build folder directly under the repository> uses that build
# as it is instead of building build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Waits up to 10 s for a window titled $1 and prints its id.
wait_for_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return
    fi
    sleep 0.1
  done
  echo "screenshot.sh: no window \"$1\" appeared" >&2
  return 1
}

# Runs on the virtual display: start the program, read UTF-8.txt through
# its dialog as a user would, capture the dialog and the window, and end
# the program.
capture() {
  local build=$1 output=$2
  # From a folder directly under the repository, as the program expects.
  cd "$build"
  ./converter/japanese-text-converter &
  program=$!
  trap 'kill "$program" 2>/dev/null || true' EXIT
  local window dialog
  window=$(wait_for_window Form1)
  sleep 0.5
  xdotool mousemove --window "$window" 112 21 click 1  # Read File
  dialog=$(wait_for_window Open)
  sleep 1  # the dialog lists its folder in the background
  import -window "$dialog" "$(dirname "$output")/open-dialog.png"
  # No window manager gives the dialog the keyboard, so hand it over.
  xdotool windowfocus --sync "$dialog"
  xdotool type "UTF-8.txt"
  xdotool key Return
  sleep 1
  import -window "$window" "$output"
  echo "wrote $output and open-dialog.png beside it"
}

# The installed program under ROOT started in an empty home folder HOME, as
# the menu starts it: the window and its dialog, which opens in the user's
# own BeforeFile, captured together.
capture_menu_start() {
  local root=$1 home=$2 output=$3
  cd "$home"
  HOME=$home XDG_DATA_HOME=$home/.local/share \
    "$root/usr/bin/japanese-text-converter" &
  program=$!
  trap 'kill "$program" 2>/dev/null || true' EXIT
  local window dialog
  window=$(wait_for_window Form1)
  sleep 0.5
  xdotool mousemove --window "$window" 112 21 click 1  # Read File
  dialog=$(wait_for_window Open)
  # Wide enough to show the whole folder, and beside the window.
  xdotool windowsize "$dialog" 760 420 windowmove "$dialog" 8 8
  xdotool windowmove "$window" 780 8
  sleep 1  # the dialog lists its folder in the background
  import -window root -crop 1022x436+0+0 +repage "$output"
  echo "wrote $output"
}

# The icon at each size the package installs, side by side at 1:1.
draw_icon_sizes() {
  local icons=$1 output=$2 x=16 images=""
  for size in 256 128 64 48 32 16; do
    images+="<image x=\"$x\" y=\"$((16 + 256 - size))\" width=\"$size\" height=\"$size\" href=\"${size}x$size/japanese-text-converter.png\"/>"
    x=$((x + size + 16))
  done
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="288"><rect width="100%%" height="100%%" fill="#f4f4f4"/>%s</svg>\n' \
    "$x" "$images" >"$icons/sizes.svg"
  rsvg-convert "$icons/sizes.svg" -o "$output"
  echo "wrote $output"
}

if [ "${1:-}" = "--capture" ]; then
  capture "$2" "$3"
  exit
fi
if [ "${1:-}" = "--capture-menu-start" ]; then
  capture_menu_start "$2" "$3" "$4"
  exit
fi

output=$(realpath -m "${1:-$root/docs/window.png}")
"$root/scripts/install-deps.sh" "$root/scripts/packages.txt" "$root/scripts/packages-screenshot.txt"
if [ -z "${BUILD_DIR:-}" ]; then
  "$root/scripts/build.sh"
  BUILD_DIR=$root/build
fi
build=$(realpath "$BUILD_DIR")
mkdir -p "$(dirname "$output")"
xvfb-run --auto-servernum --server-args="-screen 0 800x600x24 -dpi 96" \
  "$0" --capture "$build" "$output"

docs=$(dirname "$output")
draw_icon_sizes "$build/desktop/icons" "$docs/icon.png"
# A short home folder's name, so that the dialog shows its whole path.
root_dir=$(mktemp -d)
home=$(mktemp -d /tmp/home.XXXX)
trap 'rm -rf "$root_dir" "$home"' EXIT
DESTDIR=$root_dir cmake --install "$build" --prefix /usr >/dev/null
xvfb-run --auto-servernum --server-args="-screen 0 1030x768x24 -dpi 96" \
  "$0" --capture-menu-start "$root_dir" "$home" "$docs/menu-start.png"
