#!/usr/bin/env bash
# installed_window_test.sh ROOT BUILD BUILD_VERSION: the window as the
# package installed it under ROOT (run by the package's test). Its desktop
# entry is valid and names the icon and the command that are there; the
# icon is an SVG and PNGs of the sizes their folders say; --help and
# --version answer without a display; and the command of the desktop entry,
# started on an X server of its own from an empty home folder, reads
# UTF-8.txt through its dialog with real X input and writes
# UTF-8_to_S-JIS.txt into the user's own ChangedFile. Started beside a
# BeforeFile it works there, as before.
set -euo pipefail
root=$1 build=$2 build_version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed window: $*"; exit 1; }

entry=$root/usr/share/applications/japanese-text-converter.desktop
[ -f "$entry" ] || fail "no desktop entry"
complaints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $complaints"
[ -z "$complaints" ] || fail "desktop-file-validate: $complaints"
value() { sed -n "s/^$1=//p" "$entry"; }
for key in Name 'Name\[ja\]' Comment Categories Icon Exec; do
  [ -n "$(value "$key")" ] || fail "the desktop entry has no $key"
done

icon=$(value Icon)
icons=$root/usr/share/icons/hicolor
svg=$icons/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "no scalable icon $svg"
rsvg-convert "$svg" >/dev/null || fail "the SVG icon does not render"
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x$size/apps/$icon.png
  [ -f "$png" ] || fail "no ${size}x$size icon"
  # The signature, then IHDR's width and height.
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is no PNG"
  [ "$((16#${header:32:8}))x$((16#${header:40:8}))" = "${size}x$size" ] ||
    fail "$png is $((16#${header:32:8}))x$((16#${header:40:8}))"
done

# The desktop entry's command, found on PATH as the menu finds it.
command=$(value Exec)
export PATH="$root/usr/bin:$PATH"
program=$(command -v "$command") || fail "Exec=$command is not on PATH"
[ "$program" = "$root/usr/bin/$command" ] || fail "Exec=$command is $program"

# No display: --help and --version must not need one.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
got=$("${headless[@]}" "$program" --version) || fail "--version failed"
[ "$got" = "japanese-text-converter $build_version" ] ||
  fail "--version says $got, expected japanese-text-converter $build_version"
help=$("${headless[@]}" "$program" --help) || fail "--help failed"
for word in ../BeforeFile ../ChangedFile '~/.local/share/japanese-text-converter'; do
  grep -qF -- "$word" <<<"$help" || fail "--help says nothing of $word"
done

samples=$root/usr/share/japanese-text-converter/BeforeFile
x_server=("$here/with_xvfb.sh" "$build/tests/converter/installed_window_driver")

# From the menu: an empty home folder, which is the working folder.
home=$work/home
data=$work/data
mkdir "$home"
place=$data/japanese-text-converter
HOME=$home XDG_DATA_HOME=$data "${x_server[@]}" "$program" "$home" \
  "$place/ChangedFile/UTF-8_to_S-JIS.txt" || fail "the window from the menu"
cmp "$place/ChangedFile/UTF-8_to_S-JIS.txt" "$samples/S-JIS.txt" ||
  fail "UTF-8_to_S-JIS.txt is not the Shift_JIS sample's text"
for sample in "$samples"/*; do
  cmp "$sample" "$place/BeforeFile/$(basename "$sample")" ||
    fail "the user's $(basename "$sample") is not the package's"
done
[ ! -e "$home/.local" ] || fail "XDG_DATA_HOME was set, yet it made $home/.local"
[ "$(stat -c %a "$data" "$place")" = "$(printf '700\n755')" ] ||
  fail "modes $(stat -c '%n %a' "$data" "$place")"

# Beside a BeforeFile, as before: nothing of the user's place is made.
mkdir -p "$work/own/BeforeFile" "$work/own/ChangedFile" "$work/own/work"
cp "$samples/UTF-8.txt" "$work/own/BeforeFile/"
rm -rf "$place"
HOME=$home XDG_DATA_HOME=$data "${x_server[@]}" "$program" "$work/own/work" \
  "$work/own/ChangedFile/UTF-8_to_S-JIS.txt" || fail "the window beside BeforeFile"
cmp "$work/own/ChangedFile/UTF-8_to_S-JIS.txt" "$samples/S-JIS.txt" ||
  fail "beside BeforeFile: UTF-8_to_S-JIS.txt is not the Shift_JIS sample's text"
[ ! -e "$place" ] || fail "started beside BeforeFile, it made $place"
echo "the installed window starts from the menu and converts in the user's place"
