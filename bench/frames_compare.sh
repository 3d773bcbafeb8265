#!/usr/bin/env bash
# The frame benchmarks of two commits side by side. Builds the bench flavour
# of each commit in a scratch worktree and build folder under /tmp, runs
# every frame benchmark that both commits have with the same arguments, old
# and new in turn (which goes first alternates from round to round, so a
# machine that slows down or speeds up weighs on both alike), and prints for
# each figure the median of the per-run medians of each commit and the
# change in per cent. The scratch worktrees are removed at the end.
#
#   bench/frames_compare.sh [OLD [NEW [ROUNDS]]]    default f94e933, HEAD, 5 rounds
#
# ENTRIES (default 1000000) is the size of the generated tree that
# explore_bench and map_show_bench scan (bench/tree.sh; KEEP=1 keeps it).
# Every benchmark runs with its own default frame counts. Figures from a
# busy machine vary: the load is printed before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=${1:-f94e933}
new=${2:-HEAD}
rounds=${3:-5}
export CCACHE_DISABLE=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

# name, arguments ("TREE" is the generated tree), the number of figures a
# row ends with, and which of them (counted from the first) is the median.
benches=(
  "apps_bench||3|1"
  "explore_bench|TREE|6|2"
  "history_bench||3|1"
  "map_show_bench|TREE|3|1"
  "overview_bench||3|1"
  "reclaim_bench||3|1"
  "search_list_bench||4|1"
)

old_sha=$(git -C "$root" rev-parse --verify "$old^{commit}")
new_sha=$(git -C "$root" rev-parse --verify "$new^{commit}")
work=$(mktemp -d /tmp/frames_compare.XXXXXX)
made_tree=""
cleanup() {
  [[ -n "$made_tree" && "${KEEP:-0}" != 1 ]] && rm -rf "$made_tree"
  for side in old new; do
    [[ -d "$work/$side" ]] && git -C "$root" worktree remove --force "$work/$side" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The usage line a benchmark's source gives, at a commit; empty when the
# benchmark is not there.
usage_at() {
  git -C "$root" show "$1:bench/$2.cpp" 2>/dev/null | grep -m1 "^//   $2" || true
}

# Only what both commits have, taking the same arguments.
run_set=()
for entry in "${benches[@]}"; do
  name=${entry%%|*}
  u_old=$(usage_at "$old_sha" "$name")
  u_new=$(usage_at "$new_sha" "$name")
  if [[ -z "$u_old" || -z "$u_new" ]]; then
    echo "skipped $name: not at both commits" >&2
  elif [[ "$u_old" != "$u_new" ]]; then
    echo "skipped $name: its arguments differ ($u_old | $u_new)" >&2
  else
    run_set+=("$entry")
  fi
done
[[ ${#run_set[@]} -gt 0 ]] || { echo "no frame benchmark at both commits" >&2; exit 1; }
targets=()
for entry in "${run_set[@]}"; do targets+=(--target "${entry%%|*}"); done

for side in old new; do
  sha=$old_sha
  [[ $side == new ]] && sha=$new_sha
  echo "building $side ($(git -C "$root" log -1 --format='%h %s' "$sha"))" >&2
  git -C "$root" worktree add --detach "$work/$side" "$sha" >/dev/null 2>&1
  cmake -S "$work/$side" -B "$work/$side-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF \
    -DKESTRANE_BENCH=ON >/dev/null
  cmake --build "$work/$side-build" "${targets[@]}" >"$work/$side-build.log" 2>&1 ||
    { tail -n 30 "$work/$side-build.log" >&2; exit 1; }
done

tree=""
for entry in "${run_set[@]}"; do
  if [[ "$entry" == *"|TREE|"* ]]; then
    source "$root/bench/tree.sh"
    n=${ENTRIES:-1000000}
    [[ -f "/tmp/kestrane-bench-$n/.complete" ]] || made_tree=/tmp/kestrane-bench-$n
    bench_tree "$n"
    trap cleanup EXIT  # bench_tree sets a trap of its own
    break
  fi
done

echo "load before: $(cat /proc/loadavg)"
mkdir -p "$work/out"
for ((r = 1; r <= rounds; r++)); do
  order=(old new)
  ((r % 2 == 0)) && order=(new old)
  for entry in "${run_set[@]}"; do
    IFS='|' read -r name args _ _ <<<"$entry"
    argv=()
    [[ "$args" == TREE ]] && argv=("$tree")
    for side in "${order[@]}"; do
      out="$work/out/$side.$name.$r"
      # A benchmark that finds a frame over its limit exits 1; its figures
      # still count.
      "$work/$side-build/bench/$name" "${argv[@]}" >"$out" 2>&1 || echo "($side $name round $r exited $?)" >&2
    done
  done
  echo "round $r of $rounds done" >&2
done
echo "load after:  $(cat /proc/loadavg)"

python3 - "$work/out" "$rounds" "$old_sha" "$new_sha" "${run_set[@]}" <<'EOF'
import os, statistics, sys

out, rounds, old_sha, new_sha, entries = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]

def number(token):
    try:
        return float(token.rstrip('%'))
    except ValueError:
        return None

# The rows under a header that names "median ms": label -> median.
def medians(path, columns, at):
    rows, inside = {}, False
    for line in open(path, errors='replace'):
        if 'median ms' in line:
            inside = True
            continue
        if not inside:
            continue
        tokens = line.split()
        if len(tokens) <= columns:
            inside = False
            continue
        figures = tokens[-columns:]
        value = number(figures[at - 1])
        if value is None or number(figures[0]) is None:
            inside = False
            continue
        rows[' '.join(tokens[:-columns])] = value
    return rows

table = []
for entry in entries:
    name, _, columns, at = entry.split('|')
    seen = {}
    for side in ('old', 'new'):
        for r in range(1, rounds + 1):
            path = os.path.join(out, f'{side}.{name}.{r}')
            for label, value in medians(path, int(columns), int(at)).items():
                seen.setdefault(label, {'old': [], 'new': []})[side].append(value)
    if not seen:
        table.append((name, '(no figures: its output below)', [], []))
        for side in ('old', 'new'):
            tail = open(os.path.join(out, f'{side}.{name}.1'), errors='replace').read().splitlines()[-5:]
            print(f'{side} {name}, round 1:', *tail, sep='\n  ', file=sys.stderr)
    for label, v in seen.items():
        table.append((name, label, v['old'], v['new']))

def median(values):
    return statistics.median(values) if values else None

def spread(values):
    return f'{min(values):.3f}-{max(values):.3f}' if values else '-'

print(f'old {old_sha[:9]}, new {new_sha[:9]}; median of the per-run medians over {rounds} rounds (ms),')
print('with the lowest and highest per-run median of each')
print(f'{"benchmark":<18} {"figure":<36} {"old":>9} {"new":>9} {"change":>8}  {"old runs":<15} {"new runs":<15}')
for name, label, old_runs, new_runs in table:
    o, n = median(old_runs), median(new_runs)
    change = f'{100 * (n - o) / o:+7.1f}%' if o and n is not None else '       -'
    fo = f'{o:9.3f}' if o is not None else '        -'
    fn = f'{n:9.3f}' if n is not None else '        -'
    print(f'{name:<18} {label[:36]:<36} {fo} {fn} {change}  {spread(old_runs):<15} {spread(new_runs):<15}')
EOF
