#!/usr/bin/env bash
# Builds the Debian package of the editor and the simulator (Release build in build/) and
# prints its path:  scripts/package.sh   ->  build/package/varekedit_1.0.5_amd64.deb
# Install it with:  sudo apt install ./build/package/varekedit_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the package holds: the programs, their man pages and the icons; not the tests.
cmake --build build --target varek_package_contents -j"$(nproc)"
rm -rf build/package
(cd build && cpack -G DEB -B "$PWD/package" >/dev/null)
ls build/package/*.deb
