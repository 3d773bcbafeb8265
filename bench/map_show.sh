#!/usr/bin/env bash
# Paints the disk map of a generated tree's root in headless frames and
# prints the times (map_show_bench).
#   bench/map_show.sh [ENTRIES] [FRAMES]     default 1000000 entries, 100 frames
# KEEP=1 keeps a tree this script made for another run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/tree.sh"
n=${1:-1000000}
frames=${2:-100}

"$root/scripts/build.sh" bench >/dev/null
bench_tree "$n"
"$root/build/bench/bench/map_show_bench" "$tree" "$frames"
