#!/usr/bin/env bash
# Installs what is missing, builds, and opens the converter window. The
# program runs in build/, so "../BeforeFile" and "../ChangedFile" are the
# repository's own folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it in a desktop session." >&2
  exit 1
fi
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/build"
exec ./converter/japanese-text-converter
