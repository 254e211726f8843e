#!/bin/sh
# The 32-bit Windows program: cross-builds orvanel.exe and its tests with
# mingw-w64 in build-win32, runs the tests under Wine on a virtual X screen in
# a fresh 32-bit prefix (with a null sound sink, then without a sound server),
# and starts the program to save a screenshot of its picture into
# build-win32/orvanel-screenshot.png. Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build-win32"
SCREEN="1024x768"

# ---- inside xvfb-run: the Wine part ----
if [ "${1:-}" = "--inside" ]; then
    WORK=$2
    export WINEPREFIX="$WORK/prefix" WINEARCH=win32 WINEDEBUG=-all
    export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime"
    # No prompts for the .NET and HTML runtimes while the prefix is made.
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/run"
    chmod 700 "$XDG_RUNTIME_DIR"
    cd "$WORK/run" # no ROM files here: the program boots its stand-in screen
    PULSE_PID=""
    PROGRAM_PID=""
    cleanup() {
        [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null || true
        [ -n "$PULSE_PID" ] && kill "$PULSE_PID" 2>/dev/null || true
        wineserver -k 2>/dev/null || true
    }
    trap cleanup EXIT

    echo "Making a fresh 32-bit Wine prefix"
    timeout 300 wineboot -i >"$WORK/wineboot.log" 2>&1
    timeout 120 wineserver -w
    # A crash ends the process with a backtrace instead of waiting on a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1

    start_pulse() {
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
            -L "module-null-sink sink_name=orvanel_null" -L module-native-protocol-unix \
            >"$WORK/pulse.log" 2>&1 &
        PULSE_PID=$!
        tries=0
        until [ -S "$XDG_RUNTIME_DIR/pulse/native" ]; do
            tries=$((tries + 1))
            if [ $tries -gt 100 ] || ! kill -0 "$PULSE_PID" 2>/dev/null; then
                echo "pulseaudio did not start:"
                cat "$WORK/pulse.log"
                return 1
            fi
            sleep 0.1
        done
    }
    stop_pulse() {
        kill "$PULSE_PID"
        wait "$PULSE_PID" 2>/dev/null || true
        PULSE_PID=""
    }

    # run_tests <name> <sound server state> [gtest options]: the explorer
    # desktop keeps Wine from waiting on a window manager; its exit status is
    # not the program's, so the verdict comes from the XML report.
    run_tests() {
        name=$1
        state=$2
        shift 2
        report="$WORK/run/$name.xml"
        rm -f "$report"
        echo "Windows tests ($name, sound server $state)"
        ORVANEL_SOUND_SERVER=$state timeout 300 wine explorer /desktop=orvanel,$SCREEN \
            "$BUILD/tests/win32/orvanel_win32_tests.exe" --gtest_output="xml:$name.xml" "$@" \
            >"$BUILD/win32-tests-$name.log" 2>&1 || true
        grep -v '^ALSA lib' "$BUILD/win32-tests-$name.log" || true
        if [ ! -f "$report" ] || ! head -n 3 "$report" | grep -q 'failures="0"' ||
            ! head -n 3 "$report" | grep -q 'errors="0"'; then
            echo "Windows tests ($name) FAILED"
            return 1
        fi
    }

    start_pulse
    run_tests all running
    timeout 120 wineserver -w || wineserver -k

    # The program itself, until its picture shows the stand-in boot screen
    # (the C64 blue of the screen and the light blue of the border) and has
    # stayed up for four looks in a row.
    echo "Starting orvanel.exe for a screenshot"
    shot="$BUILD/orvanel-screenshot.png"
    rm -f "$shot"
    wine explorer /desktop=orvanel,$SCREEN "$BUILD/orvanel.exe" >"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    shown=0
    tries=0
    while [ $tries -lt 80 ] && [ $shown -lt 4 ]; do
        sleep 0.5
        tries=$((tries + 1))
        import -window root "$WORK/screen.png" 2>/dev/null || continue
        colours=$(convert "$WORK/screen.png" -format %c histogram:info:- 2>/dev/null || true)
        blue=$(echo "$colours" | awk '/#291884/ { print $1 + 0 }')
        border=$(echo "$colours" | awk '/#6352C6/ { print $1 + 0 }')
        if [ "${blue:-0}" -gt 100000 ] && [ "${border:-0}" -gt 50000 ]; then
            shown=$((shown + 1))
        else
            shown=0
        fi
    done
    cp "$WORK/screen.png" "$shot" 2>/dev/null || true
    kill "$PROGRAM_PID" 2>/dev/null || true
    PROGRAM_PID=""
    wineserver -k 2>/dev/null || true
    if [ $shown -lt 4 ]; then
        echo "orvanel.exe did not show its picture (last screen: $shot)"
        exit 1
    fi
    echo "Screenshot: $shot"

    stop_pulse
    run_tests silent absent --gtest_filter='DirectSound.*'
    exit 0
fi

# ---- outside: packages, cross build, then the virtual screen ----
. ./scripts_common.sh
# Only what the Windows part needs (test.sh has installed the rest).
ORVANEL_PACKAGES="cmake ninja-build 64tass libgtest-dev g++-mingw-w64-i686-posix mingw-w64-i686-dev \
binutils-mingw-w64-i686 wine wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386 \
xvfb xauth pulseaudio x11-utils imagemagick"

if [ -n "$(orvanel_missing_packages)" ] && [ "$(id -u)" -eq 0 ] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386 # the 32-bit Wine
fi
orvanel_install

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
cmake --build "$BUILD" -j2

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvanel-wine.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
xvfb-run -a -s "-screen 0 ${SCREEN}x24" "$ROOT/scripts/windows_test.sh" --inside "$WORK"
