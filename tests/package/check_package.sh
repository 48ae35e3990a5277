#!/usr/bin/env bash
# Makes the Debian package from a build, unpacks it into a scratch root and checks
# what a desktop sees: the desktop entry, the AppStream metadata, the icons at each
# size, the manual page, and that the installed program runs.
#   check_package.sh CPACK_CONFIG SCRATCH
set -euo pipefail
config="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root"
cpack -G DEB --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one .deb, found ${#debs[@]}"; exit 1; }
dpkg-deb -x "${debs[0]}" "$scratch/root"
fail() { echo "package: $*"; exit 1; }

dpkg-deb -f "${debs[0]}" Package | grep -qx zandrel || fail "the package is not named zandrel"
# The libraries the program links against become its dependencies.
dpkg-deb -f "${debs[0]}" Depends | grep -q libsdl2 || fail "no dependency on SDL2"

root="$scratch/root/usr"
desktop="$root/share/applications/org.zandrel.Zandrel.desktop"
metainfo="$root/share/metainfo/org.zandrel.Zandrel.metainfo.xml"
[ -f "$desktop" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no AppStream metadata"
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
grep -qx 'Icon=zandrel' "$desktop" || fail "the desktop entry names no icon"
grep -q '<launchable type="desktop-id">org.zandrel.Zandrel.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch the installed desktop entry"

# Each icon is a PNG of the size its folder says.
for size in 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/zandrel.png"
  [ -f "$icon" ] || fail "no ${size} pixel icon"
  header="$(od -An -tx1 -N24 "$icon" | tr -d ' \n')"
  [ "${header:0:16}" = "89504e470d0a1a0a" ] || fail "$icon is not a PNG"
  [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
    fail "$icon is not ${size} x ${size}"
done

[ -s "$root/share/man/man6/zandrel.6" ] || fail "no manual page"

# The installed program answers --help, keys included, without a display.
help="$(DISPLAY= XDG_RUNTIME_DIR="$scratch" "$root/bin/zandrel" --help)"
for word in --scale --fullscreen --windowed F11 Alt+Enter Ctrl+Q; do
  grep -qF -- "$word" <<<"$help" || fail "--help does not mention $word"
done
echo "package: ${debs[0]##*/} checked"
