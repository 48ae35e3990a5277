#!/usr/bin/env bash
# Builds the artwork generator and rewrites resources/bitmaps, resources/icon,
# resources/sounds and resources/sprite_ids.h from it. Optional: a contact sheet, e.g.
#   tools/regenerate-artwork.sh --contact-sheet /tmp/zandrel-sheet.png
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${ZANDREL_TOOLS_BUILD:-$root/build-tools}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zandrel_artgen -j"$(nproc)" >/dev/null
rm -rf "$root/resources/bitmaps" "$root/resources/icon" "$root/resources/sounds"
"$build/zandrel_artgen" --out "$root/resources"
echo "resources rewritten in $root/resources"
if [ "${1:-}" = "--contact-sheet" ] && [ -n "${2:-}" ]; then
    "$build/zandrel_artgen" --contact-sheet "$2" --from "$root/resources"
    echo "contact sheet written to $2"
fi
