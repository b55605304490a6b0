#!/usr/bin/env bash
# Builds and runs the soak run: the editor against the simulated synthesizer under garbage,
# hot-plug and load (tools/soak.cpp says what it does and checks).
#   scripts/soak.sh [SECONDS] [plain|asan|tsan] [SEED]
# SECONDS defaults to 300. plain uses the Release build in build/; asan and tsan build into
# build-asan/ and build-tsan/ as scripts/sanitize.sh does, and any sanitizer report fails the run.
# The figures are printed at the end; the exit code is 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
kind="${2:-plain}"
seed="${3:-1}"

case "$kind" in
    plain) dir=build
           options=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)  dir=build-asan
           options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAREK_ASAN=ON -DVAREK_BENCH=OFF)
           export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
           export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ;;
    tsan)  dir=build-tsan
           options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAREK_TSAN=ON -DVAREK_BENCH=OFF)
           export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ;;
    *)     echo "usage: scripts/soak.sh [SECONDS] [plain|asan|tsan] [SEED]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" --target soak -j"$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$dir/soak" "$seconds" "$seed"
fi
exec "$dir/soak" "$seconds" "$seed"
