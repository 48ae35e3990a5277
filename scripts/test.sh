#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the native
# build's tests (the board service and its page among them), then the browser
# build's (the WebAssembly runner against the native runs, and the page in
# headless Chromium).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# The browsers' driver first: the native build's board page test needs it too.
(cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure -j"$(nproc)")
"$root/scripts/web.sh" --build-only
cd "${WEB_BUILD_DIR:-$root/build-web}"
ctest --output-on-failure -j"$(nproc)"
