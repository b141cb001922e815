#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Safe to run again: packages already present cost nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
  zlib1g-dev libcjson-dev libmd-dev libgctp-dev libsodium-dev libcurl4-openssl-dev
  libxml2-utils gdal-bin shapelib
  libxml2-dev libshp-dev libcairo2-dev
  units
  socat proj-bin libgeos-dev
  zip unzip python3 openssl gcovr
  vsftpd gpsbabel
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-liberation2
  libpng-dev libjpeg-dev libgif-dev
  xvfb xauth xdotool x11-apps imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
