#!/usr/bin/env bash
# Installs the Debian packages Kestrune needs. Safe to run again: only what is
# missing is installed.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev
  console-setup-linux
  clang libclang-rt-dev
  xvfb xdotool x11-apps imagemagick libxtst-dev
  sox
  zlib1g-dev
  librtmidi-dev libjack-jackd2-dev jackd2
  dpkg-dev file man-db desktop-file-utils appstream bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
