#!/usr/bin/env bash
# The WebAssembly headless runner against the native one on the same whole
# match (best of RUNS each, whole process, Node.js start included), and the
# page's download size compressed with gzip -9.
# usage: bench/web-ratio.sh [SCRIPT]  (needs build/zandrel and build-web/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
script="$(realpath "${1:-$root/tests/scripts/versus_human.txt}")"
native="${BUILD_DIR:-$root/build}/zandrel"
web="${WEB_BUILD_DIR:-$root/build-web}"
runs="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

best() {
  local best_ns=""
  for _ in $(seq "$runs"); do
    rm -f "$work"/*.dat
    local start end
    start=$(date +%s%N)
    (cd "$work" && "$@" --headless --script "$script" --data-dir . --clock 12:00:00.000 >/dev/null)
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ -z "$best_ns" ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}

native_ns=$(best "$native")
wasm_ns=$(best node "$web/zandrel-headless.js")
echo "whole match $(basename "$script"), best of $runs:"
echo "  native      $((native_ns / 1000000)) ms"
echo "  WebAssembly $((wasm_ns / 1000000)) ms"
awk -v w="$wasm_ns" -v n="$native_ns" 'BEGIN { printf "  ratio       %.2f (goal: at most 2)\n", w / n }'

total=0
echo "page download (gzip -9):"
for file in "$web"/page/*; do
  size=$(gzip -9 -c "$file" | wc -c)
  total=$((total + size))
  printf "  %-22s %8d bytes (%d raw)\n" "$(basename "$file")" "$size" "$(stat -c %s "$file")"
done
awk -v t="$total" 'BEGIN { printf "  total                  %8d bytes = %.2f MB (goal: under 1.5 MB)\n", t, t / 1048576 }'
