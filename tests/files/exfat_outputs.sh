#!/usr/bin/env bash
# The tools' outputs on a real exFAT file system (through FUSE, as a USB
# stick is mounted), where link() gives EPERM and renameat2 with
# RENAME_NOREPLACE gives EINVAL: a new name is written, an existing one is
# refused before the render, --force replaces, a name exFAT refuses is
# refused before the render too, install writes every preset whole, and no
# temporary file is left.
#   exfat_outputs.sh RENDER SNAPSHOT FACTORY LIBRARY_DIR
# Skips (exit 77) where no exFAT can be mounted: not root, no FUSE, no loop
# device, no exfat-fuse and exfatprogs (scripts/test.sh installs them).
set -u
render=$1 snapshot=$2 factory=$3 library=$4

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "mounting needs root"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$tool" >/dev/null 2>&1 || skip "no $tool"
done

work=$(mktemp -d)
mnt=$work/mnt
loop=
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null; fi
  if [ -n "$loop" ]; then
    for _ in 1 2 3 4 5; do losetup -d "$loop" 2>/dev/null && break; sleep 0.2; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
truncate -s 32M "$work/exfat.img"
mkfs.exfat "$work/exfat.img" >/dev/null 2>&1 || skip "mkfs.exfat failed"
loop=$(losetup -f --show "$work/exfat.img" 2>/dev/null) || skip "no loop device"
mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 || skip "exFAT through FUSE cannot be mounted"
touch "$mnt/probe"
if ln "$mnt/probe" "$mnt/probe-link" 2>/dev/null; then skip "this exFAT takes hard links"; fi
rm -f "$mnt/probe"

"$render" -o "$mnt/new.wav" --seconds 0.5 >/dev/null || fail "a new name was not written"
# Refused at once, before a render of 600 s.
out=$(timeout 30 "$render" -o "$mnt/new.wav" --seconds 600 2>&1)
status=$?
[ "$status" -eq 1 ] && grep -q "exists; use --force to overwrite it" <<<"$out" ||
  fail "an existing name: exit $status: $out"
"$render" -o "$mnt/new.wav" --seconds 0.5 --force >/dev/null || fail "--force did not replace"
# A name exFAT refuses (no ':'): refused at once, with the reason, nothing made.
for force in "" --force; do
  out=$(timeout 30 "$render" -o "$mnt/a:b.wav" --seconds 600 $force 2>&1)
  status=$?
  [ "$status" -eq 1 ] && grep -q "cannot write '$mnt/a:b.wav': the file system of its folder '$mnt' takes no such name" <<<"$out" ||
    fail "a name exFAT refuses${force:+, $force}: exit $status: $out"
done
"$snapshot" -o "$mnt/editor.png" >/dev/null || fail "the snapshot was not written"
out=$(HOME="$mnt/home" XDG_CONFIG_HOME= "$factory" install "$library") || fail "install: $out"
grep -q "134 installed, 0 already there" <<<"$out" || fail "install: $out"
out=$(HOME="$mnt/home" XDG_CONFIG_HOME= "$factory" install "$library") || fail "install again: $out"
grep -q "0 installed, 134 already there" <<<"$out" || fail "install again: $out"
left=$(find "$mnt" -name '*.tmp')
[ -z "$left" ] || fail "temporary files left: $left"
echo "exFAT: new name, existing name refused, --force, a name exFAT refuses, snapshot and install all as on any other file system"
