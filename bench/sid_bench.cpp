// Cost of one frame of the clocked SID (19 656 cycles, 882 output samples)
// with all three voices sounding and the filter on: the catch-up has to
// afford it within the frame's 20 ms.
#include "bench_support.h"
#include "sound/sid.h"
#include "sound/soundout.h"

#include <benchmark/benchmark.h>

#include <memory>

static void BM_SidGenerateFrame(benchmark::State& state) {
    auto chip = std::make_unique<CSID>();
    // Voice 1 pulse, voice 2 ring-modulated triangle, voice 3 noise; all
    // gated with a quick attack and full sustain; voices 1 and 2 through the
    // low-pass at a middle cutoff.
    const uint8_t controls[3] = {0x41, 0x15, 0x81};
    uint64_t cycle = 0;
    for (int v = 0; v < 3; ++v) {
        const uint8_t base = uint8_t(v * 7);
        chip->writeRegister(base + 0, 0x31, cycle);
        chip->writeRegister(base + 1, uint8_t(0x10 + 0x0C * v), cycle);
        chip->writeRegister(base + 3, 0x08, cycle);
        chip->writeRegister(base + 5, 0x09, cycle);
        chip->writeRegister(base + 6, 0xF4, cycle);
        chip->writeRegister(base + 4, controls[v], cycle);
    }
    chip->writeRegister(kSidFcHi, 0x40, cycle);
    chip->writeRegister(kSidResFilt, 0xF3, cycle);
    chip->writeRegister(kSidModeVol, 0x1F, cycle);
    int16_t block[kSoundBlockSamples];
    for (auto _ : state) {
        cycle += 19656;
        chip->clockTo(cycle - 1);
        chip->takeSamples(block, kSoundBlockSamples);
        benchmark::DoNotOptimize(block);
    }
    bench::reportSpeed(state, kCyclesPerFrame);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SidGenerateFrame);
