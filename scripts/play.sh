#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Arguments go to the game.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
BUILD_TARGET=zandrel "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/zandrel" "$@"
