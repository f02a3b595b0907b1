#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Kestrune needs. Safe to run again: only what is
# missing is installed.
#   scripts/setup.sh            everything: build, tests, benchmarks, fuzzing, package check
#   scripts/setup.sh package    only what building the Debian package takes
#   scripts/setup.sh check      what scripts/check-package runs the installed package with
set -euo pipefail

# The programs and the files the build makes for them.
build=(g++ cmake make pkg-config libsdl2-dev console-setup-linux zlib1g-dev librtmidi-dev libjack-jackd2-dev)
# The package itself: cpack's library dependencies and the distribution's build flags.
package=(dpkg-dev file)
# Tests, benchmarks, sanitizers, fuzzing and the developer tools.
develop=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb xdotool x11-apps imagemagick libxtst-dev
  sox
  jackd2
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon
)
# Trying the installed package as a maintainer and a desktop user would.
check=(
  xvfb xdotool imagemagick
  man-db desktop-file-utils appstream bash-completion
  lintian devscripts
  shared-mime-info xdg-utils libfile-mimeinfo-perl
)

case "${1:-all}" in
  package) packages=("${build[@]}" "${package[@]}") ;;
  check) packages=("${check[@]}") ;;
  all) packages=("${build[@]}" "${package[@]}" "${develop[@]}" "${check[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [package|check]" >&2
    exit 2
    ;;
esac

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
