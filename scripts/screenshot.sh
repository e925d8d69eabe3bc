#!/usr/bin/env bash
# Shows the converter window on a virtual X display (Xvfb), reads UTF-8.txt
# through its dialog, and captures the window to docs/window.png and the
# dialog to docs/open-dialog.png.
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

if [ "${1:-}" = "--capture" ]; then
  capture "$2" "$3"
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
