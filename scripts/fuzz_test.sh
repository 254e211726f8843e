#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan, coverage-guided) in
# build-fuzz and runs each for a bounded time from seeds generated into the
# build folder. A crash, a sanitizer report, a violated property or a hang
# fails the run; the input that did it is kept in build-fuzz/artifacts.
#   ORVANEL_FUZZ_SECONDS=N   time per target (default 30)
#   ORVANEL_JOBS=N           parallel build jobs (default: the build tool's own)
set -e
cd "$(dirname "$0")/.."
. ./scripts_common.sh
orvanel_install

dir=build-fuzz
seconds=${ORVANEL_FUZZ_SECONDS:-30}
jobs=${ORVANEL_JOBS:+-j$ORVANEL_JOBS}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DORVANEL_TESTS=OFF -DORVANEL_BENCH=OFF -DORVANEL_DESKTOP=OFF -DORVANEL_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" --target fuzz_program fuzz_d64 fuzz_keys fuzz_state orvanel_fuzz_seeds $jobs

rm -rf "$dir/seeds"
"$dir/fuzz/orvanel_fuzz_seeds" "$dir/seeds"
mkdir -p "$dir/artifacts"

# The targets' scratch files go to the build folder, not the system's
# temporary folder: libFuzzer ends a run without the exit handlers.
mkdir -p "$dir/tmp"
TMPDIR=$(pwd)/$dir/tmp
export TMPDIR
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

passed=0
failed=0
total=0
# run_target <name> <max input length>
run_target() {
    corpus="$dir/corpus/$1"
    log="$dir/fuzz_$1.log"
    mkdir -p "$corpus"
    if "$dir/fuzz/fuzz_$1" -max_total_time="$seconds" -max_len="$2" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$1-" \
        "$corpus" "$dir/seeds/$1" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz_$1: ${runs:-?} executions in ${seconds} s, no fault"
        total=$((total + ${runs:-0}))
        passed=$((passed + 1))
    else
        echo "fuzz_$1: FAULT (log: $log)"
        tail -n 60 "$log"
        failed=$((failed + 1))
    fi
}

run_target program 70000
run_target d64 210000
run_target keys 4096
run_target state 4096

rm -rf "$dir/tmp"
echo "fuzz_test: $total executions in all"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
