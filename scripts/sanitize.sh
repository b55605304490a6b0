#!/usr/bin/env bash
# Builds the test suite with a sanitizer and runs it:
#   scripts/sanitize.sh asan    AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/sanitize.sh tsan    ThreadSanitizer (build-tsan/)
# Any report fails the run. JUCE is compiled again with the sanitizer, so the first build is slow.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-}"
case "$kind" in
    asan) option=VAREK_ASAN
          export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
          export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ;;
    tsan) option=VAREK_TSAN
          export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ;;
    *)    echo "usage: scripts/sanitize.sh asan|tsan" >&2; exit 2 ;;
esac
scripts/install-deps.sh
cmake -S . -B "build-$kind" -DCMAKE_BUILD_TYPE=RelWithDebInfo -D$option=ON -DVAREK_BENCH=OFF >/dev/null
cmake --build "build-$kind" --target varek_tests VarekEdit varekedit-cli -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir "build-$kind" --output-on-failure -j"$(nproc)"
fi
exec ctest --test-dir "build-$kind" --output-on-failure -j"$(nproc)"
