#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan (build-fuzz/) and runs them:
#   scripts/fuzz.sh                      every target, 10,000,000 executions each
#   scripts/fuzz.sh TARGET [EXECUTIONS] [SECONDS]
#                                        one target, named as in fuzz/fuzz_TARGET.cpp, or "all";
#                                        with SECONDS, each run also stops after that much time
#   scripts/fuzz.sh list                 the target names
# A run starts from the committed corpus fuzz/corpus/TARGET (read only) and keeps what it
# discovers in build-fuzz/corpus/TARGET. An input that fails a check or trips a sanitizer stops
# the run and is saved in build-fuzz/findings/TARGET/. Each run ends with one summary line:
# executions, executions a second, result.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-all}"
runs="${2:-10000000}"
seconds="${3:-0}"

mapfile -t all_targets < <(ls fuzz/fuzz_*.cpp | sed -e 's|fuzz/fuzz_||' -e 's|\.cpp$||')

if [ "$target" = list ]; then
    printf '%s\n' "${all_targets[@]}"
    exit 0
fi

if [ "$target" = all ]; then
    targets=("${all_targets[@]}")
else
    [ -f "fuzz/fuzz_$target.cpp" ] || { echo "no target '$target'; scripts/fuzz.sh list names them" >&2; exit 2; }
    targets=("$target")
fi

scripts/install-deps.sh
cmake -S . -B build-fuzz -DVAREK_FUZZ=ON -DVAREK_TESTS=OFF -DVAREK_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

# Targets that build windows need a display; without one they run under Xvfb.
run_prefix=()
if [ -z "${DISPLAY:-}" ]; then
    run_prefix=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi

# The longest input each target is given: long enough for every structure it parses to
# appear whole, short enough that each execution tests the parser rather than copying.
#   sysex_assembler    a first, a middle and a last packet (87 + 87 + 9 bytes) with noise between
#   convert_raw_midi   two or three whole 87-byte packets of a reply, cut anywhere
#   screenshot_decode  run-length tokens enough to fill the 4096-byte display image, alone or
#                      as the item of a reply
#   syx_import         a whole setup-data .syx (about 330 bytes) as it is, or the recipe of a
#                      built and damaged one (about 70 bytes)
#   engine_input       a few dozen channel messages: several NRPN groups interleaved from
#                      three sources with drains between
#   file_loaders       a record's header and name and some of its body, copied into every
#                      record of a bank; up to the 256-byte setup data and small firmware
#                      images as their own size
#   settings_file      a settings file with every setting, as the editor writes it (about 1 KB)
max_len_of() {
    case "$1" in
        sysex_assembler)   echo 256 ;;
        convert_raw_midi)  echo 256 ;;
        screenshot_decode) echo 1024 ;;
        syx_import)        echo 512 ;;
        engine_input)      echo 128 ;;
        file_loaders)      echo 512 ;;
        settings_file)     echo 2048 ;;
        *)                 echo 1024 ;;
    esac
}

failed=0
summary=()
for t in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$t"
    findings="build-fuzz/findings/$t"
    log="build-fuzz/logs/$t.log"
    mkdir -p "$corpus" "$findings" build-fuzz/logs "fuzz/corpus/$t"

    dict=()
    [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")

    set +e
    "${run_prefix[@]}" "build-fuzz/fuzz_$t" -runs="$runs" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" "${dict[@]}" \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" >"$log" 2>&1
    status=$?
    set -e

    executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    if [ "$status" -eq 0 ] && [ "${executions:-0}" -lt "$runs" ]; then
        result="no finding (stopped after $seconds s)"
    elif [ "$status" -eq 0 ]; then
        result="no finding"
    else
        result="FINDING (exit $status), see $log and $findings/"
        failed=1
    fi
    line="$t: ${executions:-?} executions, ${speed:-?} executions/s, $result"
    echo "$line"
    summary+=("$line")
done

if [ "${#summary[@]}" -gt 1 ]; then
    echo
    printf '%s\n' "${summary[@]}"
fi
exit "$failed"
