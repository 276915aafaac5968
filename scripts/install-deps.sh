#!/usr/bin/env bash
# Installs every Debian package the player, its tests, benchmarks and fuzzers need.
# Idempotent: when everything is present it only checks and returns. With the argument
# "bench" it also installs the peers of the benchmarks that the tests do not need (love).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-gfx-dev
  libfontconfig-dev fonts-liberation fonts-ipafont-gothic
  libpcre2-dev libpng-dev zlib1g-dev
  libimgui-dev
  libgtest-dev libgmock-dev
  lua5.4 xvfb xdotool libx11-dev
  clang libclang-rt-14-dev
)
if [ "${1:-}" = "bench" ]; then packages+=(love bc); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
