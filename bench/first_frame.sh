#!/usr/bin/env bash
# The desktop application's first frame after start, under a private Xvfb.
#   bench/first_frame.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" bench >/dev/null
exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$root/build/bench/bench/first_frame_bench" "$@"
