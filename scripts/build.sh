#!/usr/bin/env bash
# Configures and builds one flavour: release (default), debug (with
# AddressSanitizer and UndefinedBehaviorSanitizer), bench, or tsan (with
# ThreadSanitizer). Targets after the flavour build only those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
case "$flavour" in
  release) dir="$root/build/release"; args=(-DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF) ;;
  debug)   dir="$root/build/debug";   args=(-DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON) ;;
  bench)   dir="$root/build/bench";   args=(-DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=ON) ;;
  tsan)    dir="$root/build/tsan";    args=(-DCMAKE_BUILD_TYPE=Debug -DKESTRANE_TSAN=ON) ;;
  *) echo "usage: build.sh [release|debug|bench|tsan] [target...]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" "${targets[@]}"
