#!/usr/bin/env bash
# Installs the Debian 12 packages that building, playing and testing need,
# skipping those already present. Uses sudo when not run as root.
set -euo pipefail
packages=(
  cmake g++ make pkg-config clang-format
  libsdl2-dev libsdl2-mixer-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  libpng-dev zlib1g-dev libcairo2-dev libstb-dev
  nlohmann-json3-dev libjs-chart.js
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libx11-dev openbox
  strace
  appstream desktop-file-utils dpkg-dev debhelper lintian
  emscripten nodejs chromium
  libboost-dev libsqlite3-dev libpq-dev postgresql postgresql-common
  libcurl4-openssl-dev libssl-dev
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm comes with Debian's nodejs as a package of its own, and inside other
# builds of Node.js: it is wanted only when there is no npm at all.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
