#!/usr/bin/env bash
# Installs every Debian package the build, the runner and the tests need.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config make
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libbz2-dev libfreetype-dev
  libogg-dev libvorbis-dev libjson-c-dev libzip-dev libimgui-dev libopenal-dev
  libsdl2-dev libx11-dev libxtst-dev libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libcurl4-openssl-dev libssl-dev libbox2d-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xfonts-base clang lld libclang-rt-14-dev lua5.4 liblua5.4-dev time libmimalloc-dev
  fonts-dejavu-core libtomlplusplus-dev libgomp1 robin-map-dev libsdl2-ttf-dev
  xdg-utils
  nodejs node-ws python3 openssl
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
