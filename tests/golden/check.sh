#!/usr/bin/env bash
# Plays one script and compares everything it leaves, byte for byte, with the
# recorded golden: the trace, the saved files, the shots, the output and the
# exit status. A file present on one side only is a difference too.
# usage: check.sh PROGRAM SCRIPT GOLDEN_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
script="$2"
golden="$3"
work="$4"
"$here/run_one.sh" "$program" "$script" "$work"
if [ ! -d "$golden" ]; then
  echo "no golden recorded in $golden (tests/golden/record.sh records it)" >&2
  exit 1
fi
if ! diff -r "$golden" "$work" >"$work.diff"; then
  echo "the run of $(basename "$script") differs from its golden:" >&2
  head -n 40 "$work.diff" >&2
  exit 1
fi
