#!/usr/bin/env bash
# Set-up shared by ./play.sh and ./test.sh: Debian packages, configure,
# build (which also lays out the game root under the build folder).
#   tools/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libbenchmark-dev nlohmann-json3-dev
  libsdl2-dev libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libopenal-dev libvorbis-dev libbullet-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 libstb-dev
  libpng-dev libjpeg62-turbo-dev
  clang libclang-rt-14-dev llvm
  xvfb xauth xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${#missing[@]} Debian packages"
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: these Debian packages are missing; install them as root with:"
    echo "  $line"
    exit 1
  fi
fi

build=${1:-build}
shift || true
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$jobs"
