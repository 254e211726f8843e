// The two CIA steps of every machine cycle, with both timers of both
// chips running and timer B counting timer A underflows on CIA 2.
#include "cia/cia.h"
#include "core/machine.h"

#include <benchmark/benchmark.h>

namespace {
constexpr double kPalCyclesPerSecond = 982800.0;

void startTimers(CCIA& cia, uint8_t modeB) {
    cia.reset();
    cia.writeRegister(4, 0x40); // timer A latch $0040
    cia.writeRegister(5, 0x00);
    cia.writeRegister(6, 0x03); // timer B latch $0003
    cia.writeRegister(7, 0x00);
    cia.writeRegister(14, 0x03); // continuous, PB6 pulse
    cia.writeRegister(15, modeB);
}
} // namespace

static void BM_CiaClockPair(benchmark::State& state) {
    startTimers(cia1, 0x01);
    startTimers(cia2, 0x41);
    for (auto _ : state) {
        const uint64_t cycle = ++theApp.machineCycles;
        cia1.clockAt(cycle);
        cia2.clockAt(cycle);
    }
    const uint16_t counters[2] = {cia1.timerACount(), cia2.timerBCount()};
    benchmark::DoNotOptimize(counters);
    state.counters["cycles_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(
        double(state.iterations()) / kPalCyclesPerSecond, benchmark::Counter::kIsRate);
    cia1.reset();
    cia2.reset();
}
BENCHMARK(BM_CiaClockPair);
