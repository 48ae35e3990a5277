#!/usr/bin/env bash
# The board's figures: proof time, then accepted submissions and board reads a
# second on SQLite and on PostgreSQL (in a server of its own, made and dropped
# by pg_virtualenv). usage: bench/board-bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target zandrel_board_bench -j5 >/dev/null
exec pg_virtualenv -t -o synchronous_commit=on "$build/bench/zandrel_board_bench"
