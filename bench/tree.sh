# Sourced by the bench scripts. `bench_tree N` sets `tree` to the generated
# tree of N entries under /tmp/kestrane-bench-N (where bench/scan.sh makes
# the same tree), making it with shared/bench/mktree.py when it is not there
# yet. A tree made here is deleted when the script ends, unless KEEP=1.
bench_tree() {
  local n=$1 here mktree="" candidate
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  for candidate in "$here/../shared/bench/mktree.py" "$here/../../shared/bench/mktree.py" /work/shared/bench/mktree.py; do
    [[ -f "$candidate" ]] && { mktree=$candidate; break; }
  done
  [[ -n "$mktree" ]] || { echo "$(basename "$0"): mktree.py not found beside the repository" >&2; exit 1; }
  tree=/tmp/kestrane-bench-$n
  if [[ ! -f "$tree/.complete" ]]; then
    rm -rf "$tree"
    [[ "${KEEP:-0}" == 1 ]] || trap 'rm -rf "$tree"' EXIT
    python3 "$mktree" "$tree" --files "$n" --fanout 14 --depth 4 2>/dev/null
    touch "$tree/.complete"
  fi
}
