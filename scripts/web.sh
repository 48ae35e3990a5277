#!/usr/bin/env bash
# Installs what is missing, builds the page and the headless runner for Node.js
# into build-web/ (or $WEB_BUILD_DIR) and serves the page on
# http://localhost:8000/ (or $PORT). With --build-only it only builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WEB_BUILD_DIR:-$root/build-web}"
serve=1
for argument in "$@"; do
  case "$argument" in
    --build-only) serve=0 ;;
    *) echo "usage: scripts/web.sh [--build-only]" >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh"
# emscripten's JavaScript optimiser needs acorn, which Debian keeps here.
export NODE_PATH=/usr/share/nodejs
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
# Warnings are errors here, as in CI.
emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZANDREL_WERROR=ON \
  -DZANDREL_NATIVE_BUILD="${BUILD_DIR:-$root/build}" >/dev/null
cmake --build "$build" -j"$jobs"
if [ "$serve" -eq 1 ]; then
  echo "Open http://localhost:${PORT:-8000}/ (Ctrl+C stops)"
  exec node "$root/ports/web/serve.mjs" "$build/page" "${PORT:-8000}"
fi
