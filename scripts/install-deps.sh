#!/usr/bin/env bash
# Installs the Debian packages the build, the editor and the tests need (the package test
# makes a .deb: dpkg-dev for its library dependencies, desktop-file-utils and
# shared-mime-info to check its desktop entry and file types).
# Runs apt-get directly as root, through sudo otherwise; does nothing when all are present.
set -euo pipefail
PKGS=(cmake g++ make pkg-config ccache clang libclang-rt-14-dev
      juce-modules-source libasound2-dev libx11-dev libxext-dev libxrandr-dev
      libxinerama-dev libxcursor-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core
      libsqlite3-dev
      libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
      dpkg-dev desktop-file-utils shared-mime-info)
missing=()
for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
