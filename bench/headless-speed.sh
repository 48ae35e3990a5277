#!/usr/bin/env bash
# The headless runner as a script author meets it, whole process: an empty
# script (start-up and shutdown alone), and a whole one-player game without and
# with a trace, against the game's own virtual time. RUNS rounds, the three
# interleaved in every round; medians. The data folder is made in DATA_ROOT
# (default: a new folder under /tmp), so the saves' fsync is the disk's own.
# usage: taskset -c 0,1 bench/headless-speed.sh  (needs build/zandrel)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${BUILD_DIR:-$root/build}/zandrel"
script="$root/tests/scripts/one_player.txt"
runs="${RUNS:-21}"
work="$(mktemp -d "${DATA_ROOT:-/tmp}/zandrel-speed.XXXXXX")"
trap 'rm -rf "$work"' EXIT
: >"$work/empty.txt"

# Nanoseconds of one run in a fresh data folder.
once() {
  rm -rf "$work/data" "$work/trace.txt"
  local start end
  start=$(date +%s%N)
  "$program" --headless --data-dir "$work/data" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

# The match's length in virtual time: the last event of its trace.
"$program" --headless --script "$script" --data-dir "$work/data" --trace "$work/trace.txt" >/dev/null
virtual_ms=$(tail -n 1 "$work/trace.txt" | cut -d' ' -f1)

empty="" plain="" traced=""
for _ in $(seq "$runs"); do
  empty+="$(once --script "$work/empty.txt") "
  plain+="$(once --script "$script") "
  traced+="$(once --script "$script" --trace "$work/trace.txt") "
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v e="$(median "$empty")" -v p="$(median "$plain")" -v t="$(median "$traced")" \
    -v v="$virtual_ms" -v runs="$runs" -v cores="$(nproc)" 'BEGIN {
  printf "one_player.txt (%d ms of game time), medians of %d interleaved rounds on %d cores:\n", v, runs, cores
  printf "  empty script          %6.1f ms (goal: at most 8)\n", e / 1e6
  printf "  the game, no trace    %6.1f ms = %6.0fx real time (goal: at least 3000x)\n", p / 1e6, v * 1e6 / p
  printf "  the game, with trace  %6.1f ms = %6.0fx real time (goal: at least 1000x)\n", t / 1e6, v * 1e6 / t
}'
