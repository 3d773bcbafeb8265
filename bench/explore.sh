#!/usr/bin/env bash
# Frame times of the Explore page over a generated tree (explore_bench).
#   bench/explore.sh [ENTRIES] [FRAMES]     default 1000000 entries, 300 frames a case
# KEEP=1 keeps a tree this script made (under /tmp/kestrane-bench-ENTRIES,
# where bench/scan.sh makes the same tree) for another run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000000}
frames=${2:-300}

mktree=""
for candidate in "$root/../shared/bench/mktree.py" "$root/../../shared/bench/mktree.py" /work/shared/bench/mktree.py; do
  [[ -f "$candidate" ]] && { mktree=$candidate; break; }
done
[[ -n "$mktree" ]] || { echo "explore.sh: mktree.py not found beside the repository" >&2; exit 1; }

"$root/scripts/build.sh" bench >/dev/null
tree=/tmp/kestrane-bench-$n
if [[ ! -f "$tree/.complete" ]]; then
  rm -rf "$tree"
  [[ "${KEEP:-0}" == 1 ]] || trap 'rm -rf "$tree"' EXIT
  python3 "$mktree" "$tree" --files "$n" --fanout 14 --depth 4 2>/dev/null
  touch "$tree/.complete"
fi
"$root/build/bench/bench/explore_bench" "$tree" "$frames"
