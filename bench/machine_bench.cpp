// Whole-machine throughput: emulated cycles per second of the clock step, and
// the multiple of real time (982 800 cycles per second on a PAL machine).
#include "bench_support.h"

namespace {
// A CPU-bound loop in RAM: arithmetic, zero page, absolute and indexed accesses.
const uint8_t cpuLoop[] = {
    0x78,             // sei
    0x18,             // loop: clc
    0x69, 0x03,       // adc #3
    0x85, 0x10,       // sta $10
    0xE6, 0x11,       // inc $11
    0xBD, 0x00, 0x20, // lda $2000,x
    0x9D, 0x00, 0x30, // sta $3000,x
    0xE8,             // inx
    0xC8,             // iny
    0x4C, 0x01, 0xC0, // jmp loop
};

void prepareCpuLoop() {
    bench::resetMachine();
    bench::runC64Program(cpuLoop, sizeof cpuLoop);
}
} // namespace

static void BM_ClockStepCpuLoop(benchmark::State& state) {
    prepareCpuLoop();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            theApp.clockStep();
    }
    bench::reportSpeed(state, 1000);
}
BENCHMARK(BM_ClockStepCpuLoop);
