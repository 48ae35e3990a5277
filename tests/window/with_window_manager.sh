#!/usr/bin/env bash
# Runs a command under openbox on the current X display: starts the window
# manager, waits until it has taken the screen, runs the command, and stops it.
set -euo pipefail
ready="$(mktemp -u)"
openbox --sm-disable --config-file /dev/null --startup "touch $ready" >/dev/null 2>&1 &
manager=$!
trap 'kill "$manager" 2>/dev/null; wait "$manager" 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 100); do
  [ -e "$ready" ] && break
  sleep 0.05
done
[ -e "$ready" ] || { echo "openbox did not start"; exit 1; }
"$@"
