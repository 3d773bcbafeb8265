#!/usr/bin/env bash
# The plan, the Reclaim page and long search texts at scale, before and
# after, in one run set: builds the bench flavour of the working tree and of
# an earlier revision (BEFORE, by default where this branch left main) with
# today's drivers, then runs each driver on both in turn:
#   - reclaim_bench: Reclaim frames over 120,000 findings, "Add all" and
#     planning one item at a time;
#   - query_parse_bench: "dev " repeated 30,000 and 300,000 times, and the
#     Search page with such a text in its box;
#   - reclaim_window_bench: the real window under a private Xvfb over a home
#     of PROJECTS small projects (a node_modules finding each), "Add all" on
#     its build output and the pointer moved over the page with xdotool.
# The earlier revision gets fewer frames (FRAMES_BEFORE), as its frames are
# slow.
#   bench/plan_scale.sh [PROJECTS] [FRAMES]    default 100000 projects, 300 frames
# KEEP=1 keeps the home of projects it made, for another run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
projects=${1:-100000}
frames=${2:-300}
frames_before=${FRAMES_BEFORE:-40}
before=${BEFORE:-$(git -C "$root" merge-base HEAD main)}
drivers=(reclaim_bench query_parse_bench reclaim_window_bench)

"$root/scripts/build.sh" bench "${drivers[@]}" >/dev/null
now="$root/build/bench/bench"
old_dir="/tmp/kestrane-bench-before-$(git -C "$root" rev-parse --short "$before")"
if [ ! -x "$old_dir/build/bench/reclaim_window_bench" ]; then
  rm -rf "$old_dir/src"
  mkdir -p "$old_dir/src"
  git -C "$root" archive "$before" | tar -x -C "$old_dir/src"
  for d in "${drivers[@]}"; do cp "$root/bench/$d.cpp" "$old_dir/src/bench/"; done
  cmake -S "$old_dir/src" -B "$old_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF \
    -DKESTRANE_BENCH=ON >/dev/null
  targets=()
  for d in "${drivers[@]}"; do targets+=(--target "$d"); done
  cmake --build "$old_dir/build" "${targets[@]}" >/dev/null
fi
old="$old_dir/build/bench"

tmp=$(mktemp -d)
xp=""
home="/tmp/kestrane-projects-$projects"
cleanup() {
  [ -n "$xp" ] && kill "$xp" 2>/dev/null && wait "$xp" 2>/dev/null
  rm -rf "$tmp"
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$home"; fi
}
trap cleanup EXIT

echo "== before: $(git -C "$root" log -1 --format='%h %s' "$before")"
echo "== after:  the working tree at $(git -C "$root" log -1 --format='%h' HEAD)"

echo; echo "==== Reclaim frames over 120,000 findings, one at a time"
echo "-- before ($frames_before frames a case)"; "$old/reclaim_bench" "$frames_before" 3 || true
echo "-- after ($frames frames a case)"; "$now/reclaim_bench" "$frames" 5 || true

echo; echo "==== Parsing one word repeated"
echo "-- before"; "$old/query_parse_bench" 1 30000 300000 || true
echo "-- after"; "$now/query_parse_bench" 9 30000 300000 || true
echo "-- before"; "$old/query_parse_bench" --page 30000 5
echo "-- after"; "$now/query_parse_bench" --page 30000 60
"$now/query_parse_bench" --page 300000 60

echo; echo "==== The real window over $projects projects"
if [ ! -d "$home" ]; then
  python3 - "$home" "$projects" <<'EOF'
import os, sys
home, n = sys.argv[1], int(sys.argv[2])
body = b"module.exports = function (s, n) { return s.padStart(n); };\n"
for k in range(n):
    p = os.path.join(home, "code", f"g{k // 1000:03d}", f"p{k:06d}")
    os.makedirs(os.path.join(p, "node_modules"))
    open(os.path.join(p, "package-lock.json"), "wb").close()
    with open(os.path.join(p, "node_modules", "left-pad.js"), "wb") as f:
        f.write(body)
EOF
fi
d=90; while [ -e /tmp/.X11-unix/X$d ] || [ -e /tmp/.X$d-lock ]; do d=$((d+1)); done
Xvfb :$d -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & xp=$!
for i in $(seq 1 50); do [ -e /tmp/.X11-unix/X$d ] && break; sleep 0.1; done

# Runs one build's window bench: waits for "ready", then moves the pointer
# over the left column of the page until the program closes.
window_run() {
  local bin=$1 n=$2 out="$tmp/out" data="$tmp/data"
  rm -rf "$data"; mkdir -p "$data"; : >"$out"
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY=:$d HOME="$home" "$bin" "$home" "$data" "$n" >"$out" 2>"$tmp/err" &
  local bp=$!
  while kill -0 "$bp" 2>/dev/null && ! grep -q '^ready' "$out"; do sleep 0.2; done
  local id=""
  for i in $(seq 1 100); do
    id=$(DISPLAY=:$d xdotool search --name '^Kestrane$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break; sleep 0.1
  done
  [ -n "$id" ] || { echo "plan_scale: no window named Kestrane" >&2; kill "$bp"; return; }
  local moves=()
  for i in $(seq 0 199); do moves+=(mousemove --window "$id" $((280 + (i * 37) % 680)) $((110 + (i * 53) % 700)) sleep 0.02); done
  while kill -0 "$bp" 2>/dev/null; do DISPLAY=:$d xdotool "${moves[@]}" 2>/dev/null || sleep 0.2; done
  wait "$bp" || true
  grep -v '^ready' "$out" || true
}
echo "-- before ($frames_before frames)"; window_run "$old/reclaim_window_bench" "$frames_before"
echo "-- after ($frames frames)"; window_run "$now/reclaim_window_bench" "$frames"
