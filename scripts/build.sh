#!/usr/bin/env bash
# Configures and builds one flavour: release (default) or debug (with
# AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
case "$flavour" in
  release) dir="$root/build/release"; args=(-DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF) ;;
  debug)   dir="$root/build/debug";   args=(-DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON) ;;
  bench)   dir="$root/build/bench";   args=(-DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=ON) ;;
  *) echo "usage: build.sh [release|debug|bench]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir"
