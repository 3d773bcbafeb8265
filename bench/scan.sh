#!/usr/bin/env bash
# Times the scan against the disk-usage tools people use today, on generated
# trees with a warm cache, and prints medians, peak memory and ratios.
#
#   bench/scan.sh [ENTRIES...]        default: 250000 1000000
#
# Environment: RUNS (timed runs per tool, default 5), KEEP=1 keeps the trees
# (under /tmp/kestrane-bench-ENTRIES) for another run instead of deleting them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(250000 1000000)

mktree=""
for candidate in "$root/../shared/bench/mktree.py" "$root/../../shared/bench/mktree.py" /work/shared/bench/mktree.py; do
  [[ -f "$candidate" ]] && { mktree=$candidate; break; }
done
[[ -n "$mktree" ]] || { echo "scan.sh: mktree.py not found beside the repository" >&2; exit 1; }

# The peers and GNU time come from Debian packages.
need=()
command -v gdu >/dev/null 2>&1 || need+=(gdu)
command -v ncdu >/dev/null 2>&1 || need+=(ncdu)
[[ -x /usr/bin/time ]] || need+=(time)
if [[ ${#need[@]} -gt 0 ]]; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  echo "scan.sh: installing ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

"$root/scripts/build.sh" bench >/dev/null
bin="$root/build/bench/bench/scan_bench"
cli="$root/build/bench/cli/kestrane"
[[ -x "$bin" && -x "$cli" ]] || { echo "scan.sh: $bin or $cli was not built" >&2; exit 1; }

tmp=$(mktemp -d)
trees=()
cleanup() {
  rm -rf "$tmp"
  if [[ "${KEEP:-0}" != 1 ]]; then
    for t in "${trees[@]}"; do rm -rf "$t"; done
  fi
}
trap cleanup EXIT

# Runs one command; appends "seconds peak_kb" to the file $1.
measure() {
  local out=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >/dev/null 2>"$tmp/err" || {
    echo "scan.sh: failed: $*" >&2; cat "$tmp/err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -n1 "$tmp/rss")" >>"$out"
}

median() {  # column $2 of file $1
  sort -n -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

tools=(kestrane driver walk gdu du ncdu)
command_of() {  # tool tree
  case "$1" in
    kestrane) echo "$cli scan --json $2" ;;
    driver)   echo "$bin $2" ;;
    walk)     echo "$bin --walk $2" ;;
    gdu)      echo "gdu -n -p $2" ;;
    du)       echo "du -s $2" ;;
    ncdu)     echo "ncdu -0 -o /dev/null $2" ;;
  esac
}

echo "machine: $(nproc) processors, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
     "gdu $(gdu --version 2>/dev/null | awk '/Version/ { print $2 }'), ncdu $(ncdu -v | awk '{ print $2 }')," \
     "$runs runs each, warm cache"
echo "kestrane: the command-line tool as a user runs it (scan --json); driver: scan::scan alone"
echo "walk: a bare parallel walk that opens, lists and stats every entry and builds nothing (the floor)"
for n in "${sizes[@]}"; do
  tree=/tmp/kestrane-bench-$n
  trees+=("$tree")
  if [[ ! -f "$tree/.complete" ]]; then
    rm -rf "$tree"
    python3 "$mktree" "$tree" --files "$n" --fanout 14 --depth 4 2>/dev/null
    touch "$tree/.complete"
  fi
  # Warm the cache and check the scan sees the tree.
  du -s "$tree" >/dev/null
  totals=$($bin "$tree")
  entries=$(sed -E 's/.*nodes=([0-9]+).*/\1/' <<<"$totals")
  for tool in "${tools[@]}"; do
    # shellcheck disable=SC2046
    $(command_of "$tool" "$tree") >/dev/null 2>&1 || true
    : >"$tmp/$tool"
  done
  for ((r = 0; r < runs; r++)); do
    for tool in "${tools[@]}"; do
      # shellcheck disable=SC2046
      measure "$tmp/$tool" $(command_of "$tool" "$tree")
    done
  done

  echo
  echo "== $n files: $entries entries ($totals)"
  gdu_us=$(median "$tmp/gdu" 1)
  gdu_kb=$(median "$tmp/gdu" 2)
  walk_us=$(median "$tmp/walk" 1)
  printf '%-10s %10s %12s %12s %10s %10s %10s\n' tool "median s" "peak RSS MB" "bytes/entry" "time/gdu" "time/walk" "RSS/gdu"
  for tool in "${tools[@]}"; do
    us=$(median "$tmp/$tool" 1)
    kb=$(sort -n -k2,2 "$tmp/$tool" | tail -n1 | awk '{ print $2 }')  # the worst run's peak
    awk -v t="$tool" -v us="$us" -v kb="$kb" -v n="$entries" -v g="$gdu_us" -v gk="$gdu_kb" -v w="$walk_us" \
      'BEGIN { printf "%-10s %10.3f %12.1f %12.1f %10.2f %10.2f %10.2f\n", t, us / 1e6, kb / 1024, kb * 1024 / n, us / g, us / w, kb / gk }'
  done
done
