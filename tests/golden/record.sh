#!/usr/bin/env bash
# Records the goldens: every script in tests/scripts/ played by PROGRAM
# (default build/zandrel), kept in tests/golden/<script>/. Run it only for a
# deliberate change of behaviour, and review the diff before committing.
# usage: tests/golden/record.sh [PROGRAM]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
program="${1:-$root/build/zandrel}"
for script in "$root"/tests/scripts/*.txt; do
  name="$(basename "$script" .txt)"
  "$here/run_one.sh" "$program" "$script" "$here/$name"
  echo "recorded $name ($(ls "$here/$name" | wc -l) files)"
done
