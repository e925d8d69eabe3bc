#!/usr/bin/env bash
# --overwrite through a power loss: on a small ext4 and a small xfs file
# system on loop devices, a file converted with --overwrite; right after
# textconv exits 0, the file system is shut down without flushing its log
# (xfs_io's shutdown, which ext4 takes too), as a power loss would leave
# the disk, and mounted again. The file must have its new bytes and its
# kept modification time, every round.
#
#   power_loss_test.sh TEXTCONV [ROUNDS]
#
# Prints "FS: K of N kept bytes and time" per file system. Needs root, loop
# devices, mkfs.ext4, mkfs.xfs (xfsprogs) and xfs_io; skips (77) without
# them. The mounts are made in a mount namespace of its own.
set -euo pipefail
textconv=$1
rounds=${2:-5}

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in losetup mkfs.ext4 mkfs.xfs xfs_io unshare mount umount; do
  command -v "$tool" >/dev/null || skip "no $tool"
done

if [ "${POWER_LOSS_INSIDE:-}" != 1 ]; then
  unshare -m --propagation private true 2>/dev/null ||
    skip "cannot make a mount namespace"
  POWER_LOSS_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d)
devices=()
cleanup() {
  umount "$work/mnt" 2>/dev/null || true
  for device in "${devices[@]}"; do losetup -d "$device" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/mnt"

# "日本語" in EUC-JP, and in UTF-8 as --overwrite writes it.
printf '\xc6\xfc\xcb\xdc\xb8\xec\n' >"$work/euc.txt"
printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n' >"$work/utf8.txt"
kept_time=1000000000.123456789

failed=0
for fs in ext4 xfs; do
  image=$work/$fs.img
  truncate -s 320M "$image"
  device=$(losetup -f --show "$image" 2>/dev/null) || skip "no loop device"
  devices+=("$device")
  if [ "$fs" = ext4 ]; then
    mkfs.ext4 -q -F "$device" >/dev/null
  else
    mkfs.xfs -q -f "$device" >/dev/null
  fi
  kept=0
  for round in $(seq "$rounds"); do
    mount "$device" "$work/mnt"
    file=$work/mnt/file-$round.txt
    cp "$work/euc.txt" "$file"
    touch -m -d "@$kept_time" "$file"
    sync
    "$textconv" -f euc-jp -t utf-8 --overwrite "$file"
    if ! xfs_io -x -c shutdown "$work/mnt"; then
      skip "$fs cannot be shut down here"
    fi
    umount "$work/mnt"
    mount "$device" "$work/mnt"
    if cmp -s "$file" "$work/utf8.txt" &&
       [ "$(stat -c %.9Y "$file")" = "$kept_time" ]; then
      kept=$((kept + 1))
    else
      echo "$fs round $round: $(od -An -tx1 "$file" | tr -s ' ') " \
           "modified $(stat -c %.9Y "$file")"
    fi
    umount "$work/mnt"
  done
  echo "$fs: $kept of $rounds kept bytes and time"
  [ "$kept" -eq "$rounds" ] || failed=1
done
exit "$failed"
