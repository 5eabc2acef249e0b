#!/usr/bin/env bash
# Installs every Debian package that building, running and testing korvane needs.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libgmp-dev libssl-dev libpng-dev
  lib3mf-dev lib3ds-dev libminizip-dev libcurl4-openssl-dev
  libcpp-httplib-dev nlohmann-json3-dev
  qt6-base-dev libqt6opengl6-dev libglu1-mesa-dev libgl-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core libxcb1-dev
  assimp-testmodels assimp-utils libassimp-dev admesh view3dscene
  libcgal-dev libpolyclipping-dev
  qtkeychain-qt6-dev poppler-utils
  zip unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
