#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it. Extra arguments go to the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target VarekEdit -j"$(nproc)"
exec build/VarekEdit "$@"
