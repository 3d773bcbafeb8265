#!/usr/bin/env bash
# How soon an entry removed from a large Trash shows (trash_removed_bench),
# for one build or more in turn: a history of ITEMS receipt items, every one
# in a Trash served by unionfs-fuse (as root; "local": a plain folder), the
# count driven as the window drives it.
#   bench/trash_removed.sh ITEMS [fuse|local] [ROUNDS [WARM]] [-- BENCH...]
# BENCH: trash_removed_bench programs to compare (default: this tree's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
items=${1:?usage: trash_removed.sh ITEMS [fuse|local] [ROUNDS [WARM]] [-- BENCH...]}
shift
where=fuse; rounds=3; warm=60
[ $# -gt 0 ] && [ "$1" != -- ] && { where=$1; shift; }
[ $# -gt 0 ] && [ "$1" != -- ] && { rounds=$1; shift; }
[ $# -gt 0 ] && [ "$1" != -- ] && { warm=$1; shift; }
[ $# -gt 0 ] && [ "$1" = -- ] && shift
"$root/scripts/build.sh" bench >/dev/null
benches=("$@")
[ ${#benches[@]} -gt 0 ] || benches=("$root/build/bench/bench/trash_removed_bench")

for bench in "${benches[@]}"; do
  tmp=$(mktemp -d)
  mkdir -p "$tmp/xdg/Kestrane"
  as=""; [ "$where" = fuse ] && as=as-fuse
  "$root/build/bench/bench/history_file_bench" --write "$tmp/xdg/Kestrane/history.json" "$tmp/xdg/Trash" full "$items" $as
  if [ "$where" = fuse ]; then
    mv "$tmp/xdg" "$tmp/branch"
    mkdir "$tmp/xdg"
    unionfs-fuse -o cow "$tmp/branch=RW" "$tmp/xdg"
  fi
  sync; sleep 3
  echo "== $bench ($items items, $where)"
  "$bench" "$tmp/xdg/Kestrane/history.json" "$rounds" "$warm" || true
  mountpoint -q "$tmp/xdg" && { umount "$tmp/xdg" 2>/dev/null || umount -l "$tmp/xdg"; }
  rm -rf "$tmp"
done
