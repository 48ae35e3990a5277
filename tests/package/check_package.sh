#!/usr/bin/env bash
# Builds the Debian packages as a packager would (scripts/package.sh: a copy of
# the tree, dpkg-buildpackage), has lintian check them and the source package
# (no error, no warning),
# unpacks the game's package into a scratch root and checks what a desktop and
# a packager see: the program in /usr/games, stripped, hardened, its debug
# symbols in the -dbgsym package; the dependencies; the desktop entry, the
# AppStream metadata, the icons at each size, the compressed manual page; and
# that the installed program runs.
#   check_package.sh SOURCE_ROOT SCRATCH
set -euo pipefail
source_root="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/root"
fail() { echo "package: $*"; exit 1; }

"$source_root/scripts/package.sh" "$scratch/out" >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log"; fail "scripts/package.sh failed"; }
game=("$scratch"/out/zandrel_*.deb)
symbols=("$scratch"/out/zandrel-dbgsym_*.deb)
[ -f "${game[0]}" ] || fail "no zandrel package"
[ -f "${symbols[0]}" ] || fail "no zandrel-dbgsym package"
board=("$scratch"/out/zandrel-board_*.deb)
[ -f "${board[0]}" ] || fail "no zandrel-board package"
source_package=("$scratch"/out/zandrel_*.dsc)
[ -f "${source_package[0]}" ] || fail "no source package"
grep -q '\.dsc$' <<<"$(cat "$scratch"/out/*.changes)" || fail "the changes do not carry the source"

# Every tag lintian sees at the levels error and warning fails the check.
lintian --fail-on error,warning --display-level '>=warning' "$scratch"/out/*.changes \
  >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log"; fail "lintian found problems"; }
if grep -E '^(E|W): ' "$scratch/lintian.log"; then
  fail "lintian found problems"
fi

field() { dpkg-deb -f "${game[0]}" "$1"; }
[ "$(field Package)" = zandrel ] || fail "the package is not named zandrel"
[ "$(field Section)" = games ] || fail "the package is not in the games section"
depends="$(field Depends)"
grep -q 'libsdl2-2.0-0' <<<"$depends" || fail "no dependency on SDL2: $depends"
grep -q 'fonts-dejavu-core' <<<"$depends" || fail "no dependency on the dialogs' fonts"
! grep -qE 'libsqlite|libpq' <<<"$depends" || fail "the game depends on a database library"
grep -q 'xdg-utils' <<<"$(field Recommends)" || fail "xdg-utils (the S key's browser) not recommended"
[ "$(dpkg-deb -f "${game[0]}" Description | wc -l)" -gt 3 ] || fail "no extended description"

dpkg-deb -x "${game[0]}" "$scratch/root"
root="$scratch/root/usr"
program="$root/games/zandrel"
[ -x "$program" ] || fail "no program in /usr/games"
[ ! -e "$root/bin/zandrel" ] || fail "the program is also in /usr/bin"
# Stripped: the symbols went to the -dbgsym package, found by the build id.
# (Each listing is read whole first: a grep that stops early would break its pipe.)
has() { grep -q -- "$2" <<<"$1"; }
! has "$(readelf -S "$program")" '\.debug_info' || fail "the program is not stripped"
build_id="$(readelf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
has "$(dpkg-deb -c "${symbols[0]}")" "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ||
  fail "the -dbgsym package holds no symbols for build id $build_id"
# Hardened: position independent, read-only relocations bound at start.
has "$(readelf -h "$program")" 'Type:.*DYN' || fail "the program is not position independent"
has "$(readelf -d "$program")" 'BIND_NOW' || fail "the program's relocations are not bound now"
has "$(readelf -l "$program")" 'GNU_RELRO' || fail "the program has no read-only relocations"

desktop="$root/share/applications/org.zandrel.Zandrel.desktop"
metainfo="$root/share/metainfo/org.zandrel.Zandrel.metainfo.xml"
[ -f "$desktop" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no AppStream metadata"
desktop-file-validate "$desktop"
# Nothing Debian 12's AppStream does not know (a tag of a later version is an
# info there); only its pedantic notes may stand.
appstream="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || { echo "$appstream"; fail "AppStream refuses the metadata"; }
! grep -E '^[EWI]: ' <<<"$appstream" || fail "AppStream finds fault with the metadata"
grep -qx 'Icon=zandrel' "$desktop" || fail "the desktop entry names no icon"
# Started by its full path, so that a menu whose PATH lacks /usr/games (root's)
# still finds it.
grep -qx 'Exec=/usr/games/zandrel' "$desktop" || fail "the desktop entry does not start /usr/games/zandrel"
grep -q '<launchable type="desktop-id">org.zandrel.Zandrel.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch the installed desktop entry"
for tag in project_license developer_name content_rating; do
  grep -q "<$tag" "$metainfo" || fail "the metadata has no $tag"
done

# Each icon is a PNG of the size its folder says.
for size in 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/zandrel.png"
  [ -f "$icon" ] || fail "no ${size} pixel icon"
  header="$(od -An -tx1 -N24 "$icon" | tr -d ' \n')"
  [ "${header:0:16}" = "89504e470d0a1a0a" ] || fail "$icon is not a PNG"
  [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
    fail "$icon is not ${size} x ${size}"
done

man="$root/share/man/man6/zandrel.6.gz"
[ -s "$man" ] || fail "no compressed manual page"
gzip -dc "$man" | grep -q '^\.TH ZANDREL 6' || fail "the manual page does not unpack"
# It names what the board added, as a reader sees the page (long lines, no
# hyphenation, so no word is split).
page="$(gzip -dc "$man" | groff -man -Tutf8 -rLL=250n -rHY=0 -P -cbou 2>&1)"
for word in '--send URL' '--watch FILE[#N]' '--watch URL' 'board=URL' zdsent.jsonl; do
  grep -qF -- "$word" <<<"$page" || fail "the manual page does not name $word"
done
[ -s "$root/share/doc/zandrel/copyright" ] || fail "no copyright file"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/share/doc/zandrel/copyright" || fail "the copyright file is not machine-readable"

# The installed program answers --help, keys included, and --version, without a display.
help="$(DISPLAY= XDG_RUNTIME_DIR="$scratch" "$program" --help)"
for word in --scale --fullscreen --windowed F11 Alt+Enter Ctrl+Q; do
  grep -qF -- "$word" <<<"$help" || fail "--help does not mention $word"
done
[ "$(DISPLAY= XDG_RUNTIME_DIR="$scratch" "$program" --version)" = "zandrel $(field Version)" ] ||
  fail "--version does not give the package's version"
# The world board's package: its program, its unit (never enabled by the
# package), its manual page; the database libraries are its own dependencies.
board_depends="$(dpkg-deb -f "${board[0]}" Depends)"
grep -q 'libsqlite3' <<<"$board_depends" || fail "the board does not depend on SQLite: $board_depends"
grep -q 'libpq' <<<"$board_depends" || fail "the board does not depend on libpq: $board_depends"
board_files="$(dpkg-deb -c "${board[0]}")"
for file in /usr/bin/zandrel-board /lib/systemd/system/zandrel-board\.service \
  /usr/share/man/man1/zandrel-board.1.gz '/usr/share/doc/zandrel-board/board\.md(\.gz)?'; do
  grep -qE " \.$file\$" <<<"$board_files" || fail "the board's package has no $file"
done
mkdir -p "$scratch/board-control"
dpkg-deb -e "${board[0]}" "$scratch/board-control"
# Not enabled (only a unit its operator enabled is enabled again on upgrade),
# never started.
postinst="$(cat "$scratch/board-control/postinst" 2>/dev/null || true)"
has "$postinst" "deb-systemd-helper debian-installed 'zandrel-board.service'" ||
  fail "the board's package enables its service"
! has "$postinst" 'deb-systemd-invoke' || fail "the board's package starts its service"
echo "package: ${source_package[0]##*/}, ${game[0]##*/}, ${symbols[0]##*/} and ${board[0]##*/} checked"
