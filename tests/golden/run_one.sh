#!/usr/bin/env bash
# Plays one script with the headless runner in a fresh folder OUT, on a fixed
# clock, leaving there the trace, the three saved files, every shot the script
# takes and the runner's exit status.
# usage: run_one.sh PROGRAM SCRIPT OUT
set -euo pipefail
program="$(realpath "$1")"
script="$(realpath "$2")"
out="$3"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
status=0
"$program" --headless --script "$script" --trace trace.txt --data-dir . \
  --clock 12:00:00.000 >stdout.txt 2>stderr.txt || status=$?
echo "$status" >exit_status
