#!/usr/bin/env bash
# Frame times of the Explore page over a generated tree (explore_bench).
#   bench/explore.sh [ENTRIES] [FRAMES]     default 1000000 entries, 300 frames a case
# KEEP=1 keeps a tree this script made for another run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/tree.sh"
n=${1:-1000000}
frames=${2:-300}
"$root/scripts/build.sh" bench >/dev/null
bench_tree "$n"
"$root/build/bench/bench/explore_bench" "$tree" "$frames"
