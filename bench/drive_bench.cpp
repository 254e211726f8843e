// Drive throughput: the whole machine with the drive CPU awake and running a
// busy loop of our own firmware (RAM, VIA timers and the serial port read
// every pass), and the drive's cycle on its own.
#include "bench_support.h"

namespace {
// C64 side: a jump to itself in RAM, so the C64 CPU costs the same every run.
const uint8_t c64Park[] = {0x4C, 0x00, 0xC0};

void prepareDriveBusy() {
    bench::resetMachine();
    bench::wakeDriveInBusyLoop();
    bench::runC64Program(c64Park, sizeof c64Park);
}
} // namespace

static void BM_ClockStepDriveBusy(benchmark::State& state) {
    prepareDriveBusy();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            theApp.clockStep();
    }
    if (cpu1541.driveIdle) state.SkipWithError("the drive fell asleep");
    bench::reportSpeed(state, 1000);
}
BENCHMARK(BM_ClockStepDriveBusy);

static void BM_DriveCycleBusy(benchmark::State& state) {
    prepareDriveBusy();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            cpu1541.cycle();
    }
    bench::reportSpeed(state, 1000);
}
BENCHMARK(BM_DriveCycleBusy);
