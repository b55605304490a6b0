#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# GUI tests need a display: without one the suite runs under Xvfb.
# VAREK_WERROR=ON in the environment (as CI sets it) makes a compiler warning fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVAREK_WERROR="${VAREK_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
# Twice as many tests as cores at once: each is a process of its own that spends much of its
# time starting up and waiting for threads and child processes, not computing.
jobs=$(( 2 * $(nproc) ))
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir build --output-on-failure -j"$jobs"
fi
exec ctest --test-dir build --output-on-failure -j"$jobs"
