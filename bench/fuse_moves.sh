#!/usr/bin/env bash
# Times moves to the Trash and back on a unionfs-fuse volume: a file and a
# folder, `kestrane trash` and then `kestrane put-back`, ROUNDS times, with
# each build given in turn within every round, and prints the median of each
# step for each build in milliseconds (the whole process, as a user runs it).
# Needs root (to mount) and unionfs-fuse. Not beside the FUSE tests, one of
# which drops the kernel's caches.
#
# Usage: bench/fuse_moves.sh ROUNDS KESTRANE...
set -euo pipefail
rounds=${1:?usage: fuse_moves.sh ROUNDS KESTRANE...}
shift
[ $# -gt 0 ] || { echo "usage: fuse_moves.sh ROUNDS KESTRANE..." >&2; exit 2; }

work=$(mktemp -d /tmp/fuse-moves-XXXXXX)
mkdir -p "$work/branch" "$work/mnt" "$work/home"
cleanup() {
  umount "$work/mnt" 2>/dev/null || umount -l "$work/mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unionfs-fuse -o cow "$work/branch=RW" "$work/mnt"

vol=$work/mnt
mkdir -p "$vol/work/folder"
printf 'the file\n' > "$vol/work/file.txt"
for i in $(seq 1 20); do printf 'entry %s\n' "$i" > "$vol/work/folder/entry$i"; done
trashed=$vol/.Trash-$(id -u)/files

now_ns() { date +%s%N; }
# Runs one step and appends its milliseconds to the build's file for it.
step() {
  local out=$1; shift
  local t0 t1
  t0=$(now_ns)
  HOME=$work/home XDG_DATA_HOME=$work/home/.local/share "$@" >/dev/null
  t1=$(now_ns)
  echo $(( (t1 - t0) / 1000 )) >> "$out"
}

for ((r = 0; r < rounds; r++)); do
  b=0
  for bin in "$@"; do
    for item in file.txt folder; do
      step "$work/b$b.$item.trash" "$bin" trash "$vol/work/$item"
      step "$work/b$b.$item.back" "$bin" put-back "$trashed/$item" "$vol/work/$item"
    done
    b=$((b + 1))
  done
done

median_ms() { sort -n "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }'; }
printf '%-60s %12s %12s %12s %12s\n' "median ms ($rounds rounds)" "file trash" "file back" "folder trash" "folder back"
b=0
for bin in "$@"; do
  printf '%-60s %12s %12s %12s %12s\n' "$bin" "$(median_ms "$work/b$b.file.txt.trash")" \
    "$(median_ms "$work/b$b.file.txt.back")" "$(median_ms "$work/b$b.folder.trash")" "$(median_ms "$work/b$b.folder.back")"
  b=$((b + 1))
done
