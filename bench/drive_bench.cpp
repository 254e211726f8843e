// Drive throughput: the whole machine with the drive CPU awake and running a
// busy loop of our own firmware (RAM, VIA timers and the serial port read
// every pass), and the drive's cycle on its own.
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "host/hostclock.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {
constexpr double kRealTimeCyclesPerSecond = 982800.0;

void reportSpeed(benchmark::State& state, double cyclesPerIteration) {
    state.counters["cycles_per_s"] = benchmark::Counter(
        double(state.iterations()) * cyclesPerIteration, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(
        double(state.iterations()) * cyclesPerIteration / kRealTimeCyclesPerSecond,
        benchmark::Counter::kIsRate);
}

// Drive firmware at $C000: never reaches the idle trap, so the drive never sleeps.
const uint8_t driveBusyLoop[] = {
    0x78,             // sei
    0xA9, 0x40,       // lda #$40        timer 1 free-running
    0x8D, 0x0B, 0x1C, // sta $1c0b
    0xE8,             // loop: inx
    0x86, 0x10,       // stx $10
    0xAD, 0x00, 0x18, // lda $1800       serial bus port
    0x9D, 0x00, 0x03, // sta $0300,x
    0xAD, 0x04, 0x1C, // lda $1c04       timer 1
    0xE6, 0x11,       // inc $11
    0x4C, 0x06, 0xC0, // jmp loop
};

// C64 side: a jump to itself in RAM, so the C64 CPU costs the same every run.
const uint8_t c64Park[] = {0x4C, 0x00, 0xC0};

void prepareDriveBusy() {
    static VirtualClock clock;
    setHostClock(&clock);
    theApp.loadRoms();
    theApp.resetMachine();
    std::memset(driveRom, 0xEA, kDriveRomSize);
    std::memcpy(driveRom, driveBusyLoop, sizeof driveBusyLoop);
    driveRom[0x3FFC] = 0x00; // reset vector $C000
    driveRom[0x3FFD] = 0xC0;
    cpu1541.reset();
    std::memcpy(c64Ram + 0xC000, c64Park, sizeof c64Park);
    cpuC64.pc = 0xC000;
    cpuC64.microOp = MICRO_FETCH;
}
} // namespace

static void BM_ClockStepDriveBusy(benchmark::State& state) {
    prepareDriveBusy();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            theApp.clockStep();
    }
    if (cpu1541.driveIdle) state.SkipWithError("the drive fell asleep");
    reportSpeed(state, 1000);
}
BENCHMARK(BM_ClockStepDriveBusy);

static void BM_DriveCycleBusy(benchmark::State& state) {
    prepareDriveBusy();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            cpu1541.cycle();
    }
    reportSpeed(state, 1000);
}
BENCHMARK(BM_DriveCycleBusy);
