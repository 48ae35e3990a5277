#!/usr/bin/env bash
# Makes the Debian source package and the binary ones (the game, its debug
# symbols, the world board) from a copy of the source tree, as a packager
# would: the tree is copied to a scratch folder and built there with
# dpkg-buildpackage from debian/, so no build folder of the checkout is used or
# touched. The .dsc, its tarball and the .deb files land in OUT (default
# build/package/); the scratch copy is made in OUT/source/ (its log,
# build.log, stays there).
#   scripts/package.sh [OUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build/package}" && cd "${1:-$root/build/package}" && pwd)"
"$root/scripts/install-deps.sh"

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
scratch="$out/source"
tree="$scratch/zandrel-$version"
rm -rf "$scratch"
mkdir -p "$tree"
# The files of the checkout (committed or not, never what git ignores), or
# everything but the build folders outside a git checkout.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    xargs -0 -r cp -P --parents -t "$tree")
else
  tar -C "$root" --exclude='./build*' --exclude='./.git' --exclude='node_modules' -cf - . |
    tar -C "$tree" -xf -
fi
[ -f "$tree/debian/rules" ] || { echo "package: the copy of the tree has no debian/rules" >&2; exit 1; }

# As many jobs as the machine has, unless the caller's DEB_BUILD_OPTIONS say.
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
(cd "$tree" && dpkg-buildpackage -us -uc) >"$scratch/build.log" 2>&1 ||
  { tail -n 60 "$scratch/build.log" >&2; echo "package: dpkg-buildpackage failed ($scratch/build.log)" >&2; exit 1; }
rm -f "$out"/*.deb "$out"/*.dsc "$out"/*.tar.* "$out"/*.changes "$out"/*.buildinfo
mv "$scratch"/*.deb "$scratch"/*.dsc "$scratch"/*.tar.* "$scratch"/*.changes "$scratch"/*.buildinfo \
  "$out"/
# The copy and its build are done with; the log stays.
rm -rf "$tree"
ls "$out"/*.deb
