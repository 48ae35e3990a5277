#!/usr/bin/env bash
# The live matches' figures: a thousand matches at once, three event streams
# each, on SQLite and on PostgreSQL (in a server of its own, made and dropped
# by pg_virtualenv, fsync and synchronous commit on). Bounded: about a minute
# a database. usage: bench/live-bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target zandrel_live_bench -j5 >/dev/null
exec timeout 600 pg_virtualenv -t -o fsync=on -o synchronous_commit=on "$build/bench/zandrel_live_bench"
