#!/usr/bin/env bash
# Duplicate finder against jdupes, rdfind and fdupes on one generated corpus,
# warm cache, in one run. Prints median times, peak memory and ratios, and
# checks that the groups equal jdupes's over the eligible files (outside
# hidden folders, hard links left out on both sides).
#
# usage: bench/dupes.sh [FILES]   (default 600 files, about 2 GB under /tmp)
# RUNS=N sets the runs per program (default 5); SHARED names the shared folder
# holding bench/mkdupes.py when it is not beside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-600}
runs=${RUNS:-5}
min=1000000
shared=${SHARED:-$root/../shared}

# The peers are Debian packages; install them when missing.
missing=()
for p in jdupes rdfind fdupes time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  echo "installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# About 3.5 MB a file on average; leave room to spare.
need_kb=$(( files * 3500 * 13 / 10 ))
avail_kb=$(df -Pk /tmp | awk 'NR == 2 { print $4 }')
if (( avail_kb < need_kb )); then
  files=$(( avail_kb * 10 / 13 / 3500 ))
  echo "only $(( avail_kb / 1024 )) MiB free under /tmp: using $files files" >&2
  (( files >= 20 )) || { echo "not enough space under /tmp" >&2; exit 1; }
fi

"$root/scripts/build.sh" bench >/dev/null
bench="$root/build/bench/bench/dupes_bench"

work=$(mktemp -d /tmp/kestrane-dupes-XXXXXX)
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
python3 "$shared/bench/mkdupes.py" "$corpus" --files "$files"
echo "corpus: $files files, $(du -sh --apparent-size "$corpus" | cut -f1)"
# Warm the page cache for everyone.
find "$corpus" -type f -exec cat {} + >/dev/null

# Runs a command $runs times; prints "median_seconds peak_kib".
measure() {
  local out="$1"; shift
  local times=() peak=0
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$out" 2>/dev/null || true
    read -r secs kib <"$work/time"
    times+=("$secs")
    (( kib > peak )) && peak=$kib
  done
  printf '%s\n' "${times[@]}" | sort -g | awk -v peak="$peak" '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)], peak }'
}

echo
"$bench" "$corpus" --min "$min" --runs "$runs" --groups "$work/ours.txt" | tee "$work/ours.log"
ours=$(awk '/^find/ { print $3 }' "$work/ours.log")
walk=$(awk '/^walk/ { print $4 }' "$work/ours.log")
ours_kib=$(awk '/peak rss/ { print $(NF - 1) }' "$work/ours.log")

read -r jd_s jd_kib < <(measure "$work/jdupes.txt" jdupes -r "$corpus")
read -r rd_s rd_kib < <(measure /dev/null rdfind -outputname "$work/rdfind.txt" "$corpus")
read -r fd_s fd_kib < <(measure "$work/fdupes.txt" fdupes -r "$corpus")

echo
printf '%-28s %10s %12s %14s\n' program "median s" "peak KiB" "ratio to ours"
row() { printf '%-28s %10.3f %12s %14.2f\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$ours" 'BEGIN { print a / b }')"; }
row "dupes::find" "$ours" "$ours_kib"
row "walk + dupes::find" "$(awk -v a="$ours" -v b="$walk" 'BEGIN { print a + b }')" "$ours_kib"
row "jdupes -r" "$jd_s" "$jd_kib"
row "rdfind" "$rd_s" "$rd_kib"
row "fdupes -r" "$fd_s" "$fd_kib"

echo
python3 - "$corpus" "$work/ours.txt" "$work/jdupes.txt" "$min" <<'PY'
import os, sys
corpus, ours_file, peer_file, min_size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def groups(path):
    out, cur = [], []
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        line = line.rstrip("\n")
        if line:
            cur.append(line)
        elif cur:
            out.append(cur)
            cur = []
    if cur:
        out.append(cur)
    return out

def keep(p):
    rel = os.path.relpath(p, corpus)
    if any(part.startswith(".") for part in rel.split(os.sep)[:-1]):
        return False
    st = os.lstat(p)
    return st.st_nlink == 1 and st.st_size >= min_size

def norm(gs):
    out = set()
    for g in gs:
        g = frozenset(os.path.realpath(p) for p in g if keep(p))
        if len(g) >= 2:
            out.add(g)
    return out

ours, peer = norm(groups(ours_file)), norm(groups(peer_file))
print(f"groups over eligible files: ours {len(ours)}, jdupes {len(peer)}:",
      "equal" if ours == peer else "DIFFERENT")
for g in sorted(ours - peer, key=sorted)[:5]:
    print("  only ours:", sorted(g))
for g in sorted(peer - ours, key=sorted)[:5]:
    print("  only jdupes:", sorted(g))
sys.exit(0 if ours == peer else 1)
PY
