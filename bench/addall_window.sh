#!/usr/bin/env bash
# "Add all" of the build-output group in the real window over a home of
# small projects, for one or more builds of reclaim_window_bench taken in
# turn (interleaved, so a changing machine load hits each alike), then the
# pointer moved over the page to time the frames after it.
#   bench/addall_window.sh BIN... [RUNS=3] [HOME_DIR=/tmp/kestrane-projects-100000]
# The home is the one bench/plan_scale.sh makes (KEEP=1 keeps it).
set -uo pipefail
home=${HOME_DIR:-/tmp/kestrane-projects-100000}
[ -d "$home" ] || { echo "addall_window: no home of projects at $home (bench/plan_scale.sh with KEEP=1 makes it)" >&2; exit 2; }
tmp=$(mktemp -d)
d=90; while [ -e /tmp/.X11-unix/X$d ] || [ -e /tmp/.X$d-lock ]; do d=$((d+1)); done
Xvfb :$d -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & xp=$!
trap 'kill $xp 2>/dev/null; rm -rf "$tmp"' EXIT
for i in $(seq 1 50); do [ -e /tmp/.X11-unix/X$d ] && break; sleep 0.1; done
for run in $(seq 1 ${RUNS:-3}); do
  for bin in "$@"; do
    out="$tmp/out"; data="$tmp/data"; rm -rf "$data"; mkdir -p "$data"; : >"$out"
    env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY=:$d HOME="$home" ${WRAP:-} "$bin" "$home" "$data" 60 >"$out" 2>"$tmp/err" &
    bp=$!
    while kill -0 "$bp" 2>/dev/null && ! grep -q '^ready' "$out"; do sleep 0.2; done
    id=""; for i in $(seq 1 100); do id=$(DISPLAY=:$d xdotool search --name '^Kestrane$' 2>/dev/null | head -1 || true); [ -n "$id" ] && break; sleep 0.1; done
    moves=(); for i in $(seq 0 199); do moves+=(mousemove --window "$id" $((280 + (i * 37) % 680)) $((110 + (i * 53) % 700)) sleep 0.02); done
    while kill -0 "$bp" 2>/dev/null; do DISPLAY=:$d xdotool "${moves[@]}" 2>/dev/null || sleep 0.2; done
    wait "$bp"; echo "== run $run $bin (load $(cut -d' ' -f1 /proc/loadavg))"; grep -E 'Add all|pointer' "$out"
  done
done
