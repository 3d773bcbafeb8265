#!/usr/bin/env bash
# What the desktop application costs while it waits: started under a private
# Xvfb on a small folder, measured once its first scan is recorded, over a
# quiet stretch with no input. Prints the CPU time of the whole process, the
# UI thread's context switches (a frame costs about ten: the OpenGL driver's
# threads), and the frames it drew, as the bench build counts them (another
# build: where strace is installed, a second stretch's count of the loop's
# waits for its next event or deadline, one per frame). Idle, the
# application draws only its periodic refresh, once per 5 s.
#   bench/idle_cpu.sh [SECONDS] [large [emptied|full|missing [fuse|sshfs|local [ITEMS]]]]    default 10
# With "large" the program starts with the history of history_file_bench
# (about 60 MB: 60 scans, 260 receipts of 1,000 items, all moved into a
# Trash that was emptied since, that still holds every item not put back,
# or that is missing), and is measured once its first scan is saved after
# it; with ITEMS, that many receipt items instead. With "fuse" the data
# folder that holds the Trash and the history is served by unionfs-fuse (as
# root), with "sshfs" by sshfs from a private sshd on localhost (where
# sshd and sshfs are installed): a Trash whose folder times do not tell,
# whose items hold no birth time (as moves on such a volume record none);
# the FUSE program's CPU time is printed beside the application's (and for
# sshfs the ssh server's). GUI=BINARY measures another build of
# the application with the same history (an earlier revision's, say);
# WARM=SECONDS waits that long after the first scan before measuring;
# VIEW=PAGE opens that page (history, say); BUSY=1 writes and frees a few
# megabytes on the home volume every 0.7 s while it measures, as
# other programs do, each time within one shown step of the free-space
# figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-10}
large=${2:-}
state=${3:-emptied}
fuse=${4:-}
items=${5:-260000}
"$root/scripts/build.sh" bench >/dev/null
gui=${GUI:-"$root/build/bench/app/kestrane_gui"}

tmp=$(mktemp -d)
xp=""; gp=""; bp=""
cleanup() {
  [ -n "$gp" ] && kill "$gp" 2>/dev/null && wait "$gp" 2>/dev/null
  [ -n "$xp" ] && kill "$xp" 2>/dev/null && wait "$xp" 2>/dev/null
  [ -n "$bp" ] && kill "$bp" 2>/dev/null && wait "$bp" 2>/dev/null
  mountpoint -q "$tmp/xdg" 2>/dev/null && { umount "$tmp/xdg" 2>/dev/null || umount -l "$tmp/xdg"; }
  [ -s "$tmp/ssh/pid" ] && kill "$(cat "$tmp/ssh/pid")" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/home" "$tmp/xdg" "$tmp/tree"
for i in $(seq 1 200); do mkdir -p "$tmp/tree/d$((i % 10))"; head -c $((i * 100)) /dev/zero >"$tmp/tree/d$((i % 10))/f$i"; done
history="$tmp/xdg/Kestrane/history.json"
first=""
if [ "$large" = large ]; then
  mkdir -p "$tmp/xdg/Kestrane"
  as=""; { [ "$fuse" = fuse ] || [ "$fuse" = sshfs ]; } && as=as-fuse
  "$root/build/bench/bench/history_file_bench" --write "$history" "$tmp/xdg/Trash" "$state" "$items" $as
  if [ "$fuse" = fuse ] || [ "$fuse" = sshfs ]; then
    # What was written becomes the volume's folder underneath; the paths
    # the history names are then served through the volume.
    mv "$tmp/xdg" "$tmp/branch"
    mkdir "$tmp/xdg"
  fi
  if [ "$fuse" = fuse ]; then
    unionfs-fuse -o cow "$tmp/branch=RW" "$tmp/xdg"
  elif [ "$fuse" = sshfs ]; then
    command -v sshfs >/dev/null && [ -x /usr/sbin/sshd ] || { echo "idle_cpu: sshfs needs sshd and sshfs" >&2; exit 2; }
    mkdir -p "$tmp/ssh"
    ssh-keygen -q -t ed25519 -N "" -f "$tmp/ssh/host"
    ssh-keygen -q -t ed25519 -N "" -f "$tmp/ssh/user"
    cp "$tmp/ssh/user.pub" "$tmp/ssh/authorized"
    port=$((22000 + RANDOM % 1000))
    mkdir -p /run/sshd  # sshd's own, for its unprivileged child
    /usr/sbin/sshd -f /dev/null -h "$tmp/ssh/host" -p "$port" -o ListenAddress=127.0.0.1 \
      -o AuthorizedKeysFile="$tmp/ssh/authorized" -o PidFile="$tmp/ssh/pid" -o StrictModes=no \
      -o PermitRootLogin=prohibit-password -o "Subsystem=sftp internal-sftp"
    for i in $(seq 1 50); do [ -s "$tmp/ssh/pid" ] && break; sleep 0.1; done
    sshfs -p "$port" -o IdentityFile="$tmp/ssh/user",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
      "$(id -un)@127.0.0.1:$tmp/branch" "$tmp/xdg"
  fi
  # A Trash that changed within 2 s of a count is counted again at the
  # next refresh; this one changed well before the program starts.
  sync
  sleep 3
  first=$(stat -c %y "$history")
fi
# Recorded: the first scan's save has replaced the file there was, if any.
recorded() { [ -s "$history" ] && [ "$(stat -c %y "$history")" != "$first" ]; }

d=90; while [ -e /tmp/.X11-unix/X$d ] || [ -e /tmp/.X$d-lock ]; do d=$((d+1)); done
Xvfb :$d -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & xp=$!
for i in $(seq 1 50); do [ -e /tmp/.X11-unix/X$d ] && break; sleep 0.1; done
view=(); [ -n "${VIEW:-}" ] && view=(--view "$VIEW")
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY=:$d HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg" \
  KESTRANE_FRAMES="$tmp/frames" "$gui" --scan "$tmp/tree" "${view[@]}" & gp=$!
for i in $(seq 1 600); do recorded && break; sleep 0.1; done
recorded || { echo "idle_cpu: the first scan was never recorded" >&2; exit 1; }
# WARM=SECONDS waits longer before measuring: past the first count of a
# large Trash on a slow volume, say.
sleep "${WARM:-1}"

hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wakes() { awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2} END {print v + n}' "/proc/$gp/task/$gp/status"; }
# The program serving the volume, where there is one, and sshfs's server.
fp=""; sp=""
[ "$fuse" = fuse ] && fp=$(pgrep -f "unionfs-fuse .*$tmp/xdg" | head -1 || true)
if [ "$fuse" = sshfs ]; then
  fp=$(pgrep -f "sshfs .*$tmp/xdg" | head -1 || true)
  sp=$(pgrep -f "sshd: $(id -un)@" | tail -1 || true)
fi
if [ -n "${BUSY:-}" ]; then
  # Other programs on the home volume: 3 MB written and freed every 0.7 s
  # (out of step with the 5 s refresh, so that its reads find either),
  # within one shown step (10 MB below 1 TB) of the figures. A pad
  # written first sets the free and used figures where 3 MB more or less
  # changes neither text: each a little way from the edge of its step.
  python3 - "$tmp/home" <<'PAD'
import os, sys
home = sys.argv[1]
s = os.statvfs(home)
free, used = s.f_bavail * s.f_frsize, (s.f_blocks - s.f_bfree) * s.f_frsize
def step(x): return 10**7 if x < 10**12 else 10**10
def off(x):  # from the middle of its shown step
    r = x % step(x)
    return r if r < step(x) / 2 else r - step(x)
busy, margin = 3 * 10**6, 5 * 10**5
for pad in range(0, step(free), 10**5):
    f, u = off(free - pad), off(used + pad)
    if f - busy >= -step(free) / 2 + margin and f < step(free) / 2 - margin and \
       u + busy < step(used) / 2 - margin and u >= -step(used) / 2 + margin:
        with open(os.path.join(home, "pad"), "wb") as out:
            out.write(b"\0" * pad)
            os.fsync(out.fileno())
        break
PAD
  sleep 6  # the pad shows at the next refresh, before the measure
  ( while :; do head -c 3000000 /dev/zero >"$tmp/home/busy"; sync "$tmp/home/busy"; sleep 0.3
      rm -f "$tmp/home/busy"; sync; sleep 0.4; done ) & bp=$!
fi
frames() { [ -s "$tmp/frames" ] && cat "$tmp/frames" || echo ""; }
c0=$(cpu "$gp"); w0=$(wakes); f0=0; [ -n "$fp" ] && f0=$(cpu "$fp"); s0=0; [ -n "$sp" ] && s0=$(cpu "$sp")
n0=$(frames)
sleep "$secs"
c1=$(cpu "$gp"); w1=$(wakes); f1=0; [ -n "$fp" ] && f1=$(cpu "$fp"); s1=0; [ -n "$sp" ] && s1=$(cpu "$sp")
n1=$(frames)
awk -v c=$((c1 - c0)) -v hz="$hz" -v s="$secs" -v w=$((w1 - w0)) 'BEGIN {
  ms = c * 1000 / hz
  printf "idle for %d s: CPU %.0f ms (%.2f %% of one core), UI thread context switches %d\n", s, ms, ms / (s * 10), w
}'
if [ -n "$fp" ]; then
  awk -v c=$((c1 - c0)) -v f=$((f1 - f0)) -v hz="$hz" -v s="$secs" 'BEGIN {
    printf "idle for %d s: the FUSE program CPU %.0f ms, both together %.0f ms\n", s, f * 1000 / hz, (c + f) * 1000 / hz
  }'
fi
if [ -n "$sp" ]; then
  awk -v c=$((s1 - s0)) -v hz="$hz" -v s="$secs" 'BEGIN { printf "idle for %d s: the ssh server CPU %.0f ms\n", s, c * 1000 / hz }'
fi
if [ -n "$n0" ] && [ -n "$n1" ]; then
  printf "idle for %d s: %d frames drawn\n" "$secs" $((n1 - n0))
elif command -v strace >/dev/null; then
  timeout "$secs" strace -p "$gp" -e trace=poll -o "$tmp/waits" 2>/dev/null || true
  # SDL waits for the next event or the deadline with POLLIN|POLLPRI; the
  # X round trips inside a frame poll without POLLPRI.
  printf "idle for %d s: %d frames\n" "$secs" "$(grep -c 'POLLIN|POLLPRI' "$tmp/waits" || true)"
fi
