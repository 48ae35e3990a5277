#!/usr/bin/env bash
# Builds the page and the board service, and serves both on SQLite: the game
# at http://127.0.0.1:8080/ and the world board at /board ($BOARD_LISTEN sets
# the address, $BOARD_DATA_DIR the folder of board.sqlite, default
# ~/.local/share/zandrel-board). Further arguments go to zandrel-board.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/web.sh" --build-only
BUILD_TARGET=zandrel-board "$root/scripts/build.sh"
listen="${BOARD_LISTEN:-127.0.0.1:8080}"
echo "Open http://$listen/ for the game and http://$listen/board for the board (Ctrl+C stops)"
exec "${BUILD_DIR:-$root/build}/ports/board/zandrel-board" --listen "$listen" \
  --site "${WEB_BUILD_DIR:-$root/build-web}/page" ${BOARD_DATA_DIR:+--data-dir "$BOARD_DATA_DIR"} "$@"
