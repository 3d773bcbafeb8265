#!/usr/bin/env bash
# The desktop application's first frame after start, under a private Xvfb.
#   bench/first_frame.sh [RUNS] [large [emptied|full|missing]]
# With "large" each run starts with the history of history_file_bench
# (about 60 MB: 60 scans, 260 receipts of 1,000 items), its items moved into
# a Trash that was emptied since, that still holds every item not put back,
# or that is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
"$root/scripts/build.sh" bench >/dev/null
args=("$runs")
if [ "${2:-}" = large ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  "$root/build/bench/bench/history_file_bench" --write "$tmp/history.json" "$tmp/Trash" "${3:-emptied}"
  # The writing of that Trash is not the program's cost.
  sync
  args+=("$tmp/history.json")
fi
xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$root/build/bench/bench/first_frame_bench" "${args[@]}"
