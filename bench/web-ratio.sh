#!/usr/bin/env bash
# The WebAssembly headless runner against the native one on the same whole
# match, whole process (Node.js's own start included), and the match alone
# (each runner's time for the match less its time for an empty script);
# Node.js starting and doing nothing is the floor of the first. RUNS rounds,
# the five commands interleaved in every round; medians. The data folder is
# made in DATA_ROOT (default: a new folder under /tmp; /dev/shm leaves the
# disk's fsync out of both). Then the page's download size compressed with
# gzip -9.
# usage: taskset -c 0,1 bench/web-ratio.sh [SCRIPT]  (needs build/zandrel and build-web/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
script="$(realpath "${1:-$root/tests/scripts/versus_human.txt}")"
native="${BUILD_DIR:-$root/build}/zandrel"
web="${WEB_BUILD_DIR:-$root/build-web}"
runs="${RUNS:-15}"
work="$(mktemp -d "${DATA_ROOT:-/tmp}/zandrel-web-ratio.XXXXXX")"
trap 'rm -rf "$work"' EXIT
: >"$work/empty.txt"

# Nanoseconds of one run of the command given, in a fresh data folder.
once() {
  rm -rf "$work/data"
  local start end
  start=$(date +%s%N)
  (cd "$work" && "$@" >/dev/null 2>&1)
  end=$(date +%s%N)
  echo $((end - start))
}

play() { echo --headless --script "$1" --data-dir data --clock 12:00:00.000; }

declare -A times
for _ in $(seq "$runs"); do
  times[node]+="$(once node -e 0) "
  times[native_empty]+="$(once "$native" $(play "$work/empty.txt")) "
  times[wasm_empty]+="$(once node "$web/zandrel-headless.js" $(play "$work/empty.txt")) "
  times[native]+="$(once "$native" $(play "$script")) "
  times[wasm]+="$(once node "$web/zandrel-headless.js" $(play "$script")) "
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for key in node native_empty wasm_empty native wasm; do
  declare "m_$key=$(median "${times[$key]}")"
done
echo "whole match $(basename "$script"), medians of $runs interleaved rounds on $(nproc) cores, data in ${DATA_ROOT:-/tmp}:"
awk -v n="$m_node" -v ne="$m_native_empty" -v we="$m_wasm_empty" -v nm="$m_native" -v wm="$m_wasm" 'BEGIN {
  printf "  node -e 0                 %7.1f ms\n", n / 1e6
  printf "  native, empty script      %7.1f ms\n", ne / 1e6
  printf "  WebAssembly, empty script %7.1f ms\n", we / 1e6
  printf "  native, the match         %7.1f ms\n", nm / 1e6
  printf "  WebAssembly, the match    %7.1f ms\n", wm / 1e6
  printf "  whole process: WebAssembly / native = %.2f (goal: at most 2)\n", wm / nm
  printf "  the match alone: (%.1f - %.1f) / (%.1f - %.1f) = %.2f\n", wm / 1e6, we / 1e6, nm / 1e6, ne / 1e6, (wm - we) / (nm - ne)
  printf "  start-up: WebAssembly empty script less node -e 0 = %.1f ms\n", (we - n) / 1e6
}'

total=0
echo "page download (gzip -9):"
for file in "$web"/page/*; do
  size=$(gzip -9 -c "$file" | wc -c)
  total=$((total + size))
  printf "  %-22s %8d bytes (%d raw)\n" "$(basename "$file")" "$size" "$(stat -c %s "$file")"
done
awk -v t="$total" 'BEGIN { printf "  total                  %8d bytes = %.2f MB (goal: under 1.5 MB)\n", t, t / 1048576 }'
