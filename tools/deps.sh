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
  libcpp-httplib-dev nlohmann-json3-dev curl
  qt6-base-dev libqt6opengl6-dev libglu1-mesa-dev libgl-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core libxcb1-dev
  assimp-testmodels assimp-utils libassimp-dev admesh view3dscene f3d
  libcgal-dev libeigen3-dev libpolyclipping-dev
  qtkeychain-qt6-dev libsecret-1-0 dbus-daemon poppler-utils
  zip unzip python3 locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests of numbers in files and texts run under a German locale, whose decimal comma must
# not reach a file; the data file's key names are matched under a Turkish one, whose upper case
# of "i" is not "I". Debian generates only the locales named in /etc/locale.gen.
for wanted in de_DE tr_TR; do
  if ! locale -a 2>/dev/null | grep -qix "${wanted}\.utf-\?8"; then
    echo "deps: generating the locale ${wanted}.UTF-8"
    $SUDO sed -i "s/^# *\(${wanted}\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${wanted}\.UTF-8 UTF-8" /etc/locale.gen || echo "${wanted}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
done
