// Cost of one frame of SID samples (882 at 44 100 Hz) with all three voices
// sounding: a frame end has to afford it within its 20 ms.
#include "bench_support.h"
#include "sound/sid.h"
#include "sound/soundout.h"

#include <benchmark/benchmark.h>

#include <cstring>

static void BM_SidGenerateFrame(benchmark::State& state) {
    CSID chip;
    std::memset(chip.volumeByLine, 15, sizeof chip.volumeByLine);
    // Voice 1 pulse, voice 2 ring-modulated triangle, voice 3 noise; all
    // gated with a quick attack and full sustain.
    const uint8_t controls[3] = {0x41, 0x15, 0x81};
    for (int v = 0; v < 3; ++v) {
        const uint16_t base = uint16_t(v * 7);
        chip.writeRegister(base + 0, 0x31);
        chip.writeRegister(base + 1, uint8_t(0x10 + 0x0C * v));
        chip.writeRegister(base + 3, 0x08);
        chip.writeRegister(base + 5, 0x09);
        chip.writeRegister(base + 6, 0xF4);
        chip.writeRegister(base + 4, controls[v]);
    }
    int16_t block[kSoundBlockSamples];
    for (auto _ : state) {
        chip.generate(block, kSoundBlockBytes);
        benchmark::DoNotOptimize(block);
    }
    bench::reportSpeed(state, kCyclesPerFrame);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SidGenerateFrame);
