#include "core/machine.h"

#include <benchmark/benchmark.h>

static void BM_ClockStep(benchmark::State& state) {
    for (auto _ : state) theApp.clockStep();
    state.counters["cycles_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClockStep);
