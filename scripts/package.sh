#!/usr/bin/env bash
# Builds the game and makes a Debian package of it in build/ (or $BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_TARGET=zandrel "$root/scripts/build.sh" "$@"
cd "$build"
cpack -G DEB
