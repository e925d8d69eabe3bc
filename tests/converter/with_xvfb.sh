#!/usr/bin/env bash
# Runs a command on an X server of its own: a fresh Xvfb on whatever display
# number is free, gone again when the command ends. The window tests that
# need real X input run this way, so `ctest` alone runs them, in parallel,
# on a machine with no display at all.
#
#   with_xvfb.sh COMMAND [ARGS...]
set -euo pipefail

runtime=$(mktemp -d)
xvfb_pid=""
finish() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap finish EXIT

# -displayfd: the server picks a free display and writes its number once it
# accepts clients, so there is nothing to guess and nothing to wait out. If
# it fails to start, the pipe closes and the read ends empty.
mkfifo "$runtime/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset \
  3>"$runtime/display" >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 60 display <"$runtime/display" || true
if [ -z "$display" ]; then
  echo "with_xvfb.sh: Xvfb did not start:" >&2
  cat "$runtime/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Qt's file dialog keeps its history in the user's settings.
export XDG_CONFIG_HOME="$runtime/config"
export XDG_RUNTIME_DIR="$runtime"
# In the background, so that a stop from outside (a test's time limit) is
# acted on at once: the command is stopped and the server taken down.
"$@" &
command_pid=$!
trap 'kill -TERM "$command_pid" 2>/dev/null || true; exit 143' TERM
trap 'kill -INT "$command_pid" 2>/dev/null || true; exit 130' INT
status=0
wait "$command_pid" || status=$?
exit "$status"
