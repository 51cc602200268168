#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the viewer and the tests
# need. Nothing is downloaded when everything is present already.
set -euo pipefail

PACKAGES=(cmake g++ make pkgconf python3 python3-numpy libgtest-dev libgmock-dev libbenchmark-dev uuid-dev imagemagick
  libjpeg62-turbo-dev libpango1.0-dev libcairo2-dev fonts-liberation2 fonts-wqy-microhei libimage-exiftool-perl
  libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri)

missing=()
for p in "${PACKAGES[@]}"; do
  # Removed packages whose configuration files remain are known to dpkg too.
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
