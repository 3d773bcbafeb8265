#!/usr/bin/env bash
# The font atlas growing with the names of a scan, under a private Xvfb: a
# folder of Latin names (nothing to grow), one with 50 CJK names, one whose
# names hold 3,000 distinct CJK characters and one whose names hold every
# unified ideograph of the basic block (20,992: far past what fits a 4096
# texture at every size), each on the same deterministic tree from
# mktree.py.
#   bench/atlas.sh [RUNS]
#
# The busy variant: a home holding 한국어문서, 照片备份, 日本語フォルダ and
# 写真✂, scanned by the application pinned with one busy loop per core to
# the same K cores (taskset), so that every core it may use is busy with
# ordinary work; prints how long after the Explore list shows the names
# every name is drawn (median and worst of RUNS) and how many atlases came
# in meanwhile. The loops are ended by their process ids.
#   bench/atlas.sh busy [K] [RUNS]      default K=1, RUNS=5
# ATLAS_NO_BUILD=1 runs the bench build as it stands, without building.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ "${1:-}" == busy ]]; then
  cores=${2:-1}
  runs=${3:-5}
  [[ -n "${ATLAS_NO_BUILD:-}" ]] || "$root/scripts/build.sh" bench >/dev/null
  work=$(mktemp -d /tmp/kestrane-atlas-XXXXXX)
  loops=()
  stop_loops() {
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap stop_loops EXIT
  mkdir -p "$work/names"
  for name in 한국어문서 照片备份 日本語フォルダ 写真✂; do
    mkdir -p "$work/names/$name"
    head -c 2000000 /dev/zero >"$work/names/$name/$name.dat"
  done
  pin="0-$((cores - 1))"
  for ((i = 0; i < cores; i++)); do
    taskset -c "$pin" bash -c 'while :; do :; done' &
    loops+=($!)
  done
  echo "pinned to cores $pin beside $cores busy loop(s); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
    taskset -c "$pin" "$root/build/bench/bench/atlas_bench" --names --runs "$runs" "$work/names"
  exit
fi
runs=${1:-5}
[[ -n "${ATLAS_NO_BUILD:-}" ]] || "$root/scripts/build.sh" bench >/dev/null
mktree=""
for candidate in "$root/../shared/bench/mktree.py" "$root/../../shared/bench/mktree.py" /work/shared/bench/mktree.py; do
  [[ -f "$candidate" ]] && { mktree=$candidate; break; }
done
[[ -n "$mktree" ]] || { echo "atlas.sh: mktree.py not found beside the repository" >&2; exit 1; }
work=$(mktemp -d /tmp/kestrane-atlas-XXXXXX)
trap 'rm -rf "$work"' EXIT
for home in latin cjk-50-names cjk-3000-chars cjk-all-chars; do
  python3 "$mktree" "$work/$home" --files 3000 --seed 7 >/dev/null
done
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(53)
def put(home, names):
    folder = os.path.join(work, home, "名前")
    os.makedirs(folder, exist_ok=True)
    for i, name in enumerate(names):
        with open(os.path.join(folder, f"{name}.txt"), "wb") as f:
            f.write(bytes(1000 + i))
# Fifty names of two to six common ideographs, some kana and Hangul.
common = [chr(c) for c in range(0x4E00, 0x4E00 + 400)] + [chr(c) for c in range(0x30A2, 0x30F3)] + \
         [chr(c) for c in range(0xAC00, 0xAC00 + 200)]
put("cjk-50-names", ["".join(rng.choice(common) for _ in range(rng.randint(2, 6))) + f"{i}" for i in range(50)])
# Three thousand distinct ideographs, ten to a name.
chars = [chr(c) for c in range(0x4E00, 0x4E00 + 3000)]
rng.shuffle(chars)
put("cjk-3000-chars", ["".join(chars[i:i + 10]) for i in range(0, 3000, 10)])
# Every ideograph from U+4E00 to U+9FFF, ten to a name.
every = [chr(c) for c in range(0x4E00, 0xA000)]
put("cjk-all-chars", ["".join(every[i:i + 10]) for i in range(0, len(every), 10)])
PY
exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$root/build/bench/bench/atlas_bench" --runs "$runs" \
  "$work/latin" "$work/cjk-50-names" "$work/cjk-3000-chars" "$work/cjk-all-chars"
