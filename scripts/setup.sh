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
  units locales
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

# The locales the tests run the program under: a 12-hour one with a
# month-first date, a 24-hour one with a day-first date and a decimal comma
# (C.UTF-8, the 24-hour one with the C library's own formats, is built in).
LOCALES=(en_US.UTF-8 de_DE.UTF-8)
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
wanted=()
for l in "${LOCALES[@]}"; do
  key=$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  grep -qx "$key" <<<"$have" || wanted+=("$l")
done
if [ ${#wanted[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  for l in "${wanted[@]}"; do
    # Enabled in /etc/locale.gen, so a later locale-gen keeps it.
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen
fi
