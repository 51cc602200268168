#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and with --tests those
# that the tests need on top. Nothing is downloaded when everything is
# present already.
#
#   bash scripts/install-deps.sh            build only (fuzz-streams.sh)
#   bash scripts/install-deps.sh --run      build and run the viewer (run.sh)
#   bash scripts/install-deps.sh --tests    build and tests (test.sh)
set -euo pipefail

# Building the core, the plug-ins and the programs, and running the viewer
# on a display of its own (run.sh without a display).
BUILD_PACKAGES=(cmake g++ make lld pkgconf uuid-dev libpugixml-dev libsqlite3-dev sqlite3 libtinyxml-dev
  libjpeg62-turbo-dev libpango1.0-dev libcairo2-dev fonts-liberation2 fonts-wqy-microhei
  libopenal-dev libgl-dev libglu1-mesa-dev libglew-dev libx11-dev libfreetype-dev libfontconfig-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libarchive-dev libssl-dev libwebkit2gtk-4.1-dev libpng-dev libcurl4-openssl-dev
  libgtk-3-dev libxss-dev libxext-dev
  xvfb xauth xdotool imagemagick libgl1-mesa-dri)
# Test frameworks, benchmarks and the reference tools the tests compare with.
TEST_PACKAGES=(python3 python3-numpy libgtest-dev libgmock-dev libbenchmark-dev imagemagick
  libimage-exiftool-perl sox ffmpeg sqlite3 libxml2-utils unar openssl
  libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri xvfb xauth mesa-utils xdg-user-dirs xdotool
  x11-utils curl nodejs)
# The RAR library itself, built for JavaScript: the tests' second reader of
# the encrypted archives their writer makes (plugins/unrar/tests).
NPM_TEST_PACKAGES=(node-unrar-js@2.0.2)
root=$(cd "$(dirname "$0")/.." && pwd)

# npm packages go to build-tools/ (kept out of git), once.
install_npm() {
  [ "${1:-}" = "--tests" ] || return 0
  for p in "${NPM_TEST_PACKAGES[@]}"; do
    [ -f "$root/build-tools/node_modules/${p%@*}/package.json" ] && continue
    npm install --prefix "$root/build-tools" --no-audit --no-fund --loglevel=error "$p" || return 1
  done
}

# Running the viewer without a display: a virtual X server, Mesa's software
# renderer, the window lookups and the screenshot (run-viewer.sh); the web
# views' video element plays through GStreamer.
RUN_PACKAGES=(xvfb xauth libgl1-mesa-dri libegl-mesa0 xdotool imagemagick
  gstreamer1.0-plugins-good gstreamer1.0-libav)

PACKAGES=("${BUILD_PACKAGES[@]}")
[ "${1:-}" = "--run" ] && PACKAGES+=("${RUN_PACKAGES[@]}")
[ "${1:-}" = "--tests" ] && PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  # Removed packages whose configuration files remain are known to dpkg too.
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
# Some nodejs builds bring npm themselves and conflict with Debian's npm.
[ "${1:-}" = "--tests" ] && ! command -v npm >/dev/null && missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  install_npm "${1:-}"
  exit
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
install_npm "${1:-}"
