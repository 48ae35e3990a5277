#!/usr/bin/env bash
# The board's figures: proof time, then accepted submissions and board reads a
# second on boards of 10,000, 100,000 and 1,000,000 games, on SQLite and on
# PostgreSQL (in a server of its own, made and dropped by pg_virtualenv, with
# fsync and synchronous_commit on), and the floors beside them: pgbench for
# the insert, nginx for a read. usage: bench/board-bench.sh [BUILD_DIR]
# ZANDREL_BOARD_BENCH_GAMES="10000 100000" chooses the sizes and
# ZANDREL_BOARD_BENCH_DATABASES="postgres" the databases.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
missing=()
command -v nginx >/dev/null 2>&1 || missing+=(nginx-light)
command -v pgbench >/dev/null 2>&1 || missing+=(postgresql-client)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
cmake --build "$build" --target zandrel_board_bench -j5 >/dev/null
exec pg_virtualenv -t -o fsync=on -o synchronous_commit=on "$build/bench/zandrel_board_bench"
