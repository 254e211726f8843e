#!/bin/sh
# The test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan), and the tests that hand the machine between threads under
# ThreadSanitizer (build-tsan). Any sanitizer report fails the run.
#   ORVANEL_JOBS=N   parallel build jobs (default: the build tool's own)
#   ORVANEL_SKIP_TSAN=1 / ORVANEL_SKIP_ASAN=1   leave one half out
set -e
cd "$(dirname "$0")/.."
. ./scripts_common.sh
orvanel_install

jobs=${ORVANEL_JOBS:+-j$ORVANEL_JOBS}

# sanitized_build <dir> <flags>: the core, the runner and the test suite only.
sanitized_build() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_CXX_FLAGS="$2" -DCMAKE_C_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="$2" \
        -DORVANEL_DESKTOP=OFF -DORVANEL_BENCH=OFF -DORVANEL_FUZZ=OFF >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$1" --target orvanel_tests $jobs
}

# Each test in a process of its own, as in the main run; a sanitizer report
# ends that process with an error and is shown with the test's output.
# $launcher, when set, runs ctest (and so every test process) through it.
launcher=""
run_tests() {
    dir=$1
    shift
    # shellcheck disable=SC2086
    $launcher ctest --test-dir "$dir" --output-on-failure -j "${ORVANEL_JOBS:-2}" "$@"
}

# The runner is a child process of some tests: it inherits these options.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"

if [ -z "$ORVANEL_SKIP_ASAN" ]; then
    echo "== test suite under ASan + UBSan (build-asan)"
    sanitized_build build-asan \
        "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    run_tests build-asan
fi

if [ -z "$ORVANEL_SKIP_TSAN" ]; then
    echo "== thread hand-over tests under TSan (build-tsan)"
    sanitized_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
    # Every test that runs the emulation thread: the hand-over itself, the
    # drive saving while the disk changes, Auto Load, the runner, and the
    # daily commands (pause, quick states, drops).
    tests='^(ThreadHandOver|DiskSafety|LoaderFiles\.AutoLoad|Runner|RunningKeys|DailyCommands)'
    # ThreadSanitizer needs the address layout it was built for; some
    # kernels randomise more bits than it allows, so run without ASLR (the
    # setting passes on to every test process).
    setarch "$(uname -m)" -R true 2>/dev/null && launcher="setarch $(uname -m) -R"
    run_tests build-tsan -R "$tests"
fi
echo "sanitize_test: sanitizer runs finished without a report"
