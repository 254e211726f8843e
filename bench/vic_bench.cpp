// Cost of one VIC frame (19 656 cycles) with the display on, 25 bad lines
// and eight Y-expanded sprites fetching over most of the frame.
#include "core/machine.h"
#include "core/memory.h"
#include "video/raster.h"
#include "video/vic.h"

#include <benchmark/benchmark.h>

#include <cstring>

static void BM_VicFrame(benchmark::State& state) {
    vic = CVIC{};
    vic.reset();
    lineCycle = 0;
    // Multiplying by 0x421 repeats k in three 5-bit fields, so the sixteen entries are distinct
    // greys: k = 15 gives 0x3DEF.
    for (int k = 0; k < 16; ++k)
        presenter.palette[k] = uint16_t(0x421 * k);
    for (int i = 0; i < 1000; ++i) {
        c64Ram[0x0400 + i] = uint8_t(i);
        colorRam[i] = uint8_t(i % 16);
    }
    for (int i = 0; i < 0x800; ++i)
        c64Ram[0x2000 + i] = uint8_t(i * 37);
    // Bits 4-7 hold 1 (times $0400) and bits 1-3 hold 4 (times $0800), which selects the screen at
    // $0400 and the glyphs at $2000 filled above.
    vic.writeRegister(0x18, 0x18);
    vic.writeRegister(0x15, 0xFF);
    vic.writeRegister(0x17, 0xFF);
    vic.writeRegister(0x1B, 0x0F);
    vic.writeRegister(0x1C, 0xAA);
    for (int n = 0; n < 8; ++n) {
        // Pointers count 64-byte blocks: $0D * 64 = $0340, so all eight sprites show the one shape
        // filled in below.
        c64Ram[0x07F8 + n] = uint8_t(0x0D);
        vic.writeRegister(uint16_t(2 * n), uint8_t(24 + 30 * n));
        vic.writeRegister(uint16_t(2 * n + 1), uint8_t(50 + 20 * n));
    }
    std::memset(c64Ram + 0x0340, 0xA5, 63);
    for (auto _ : state) {
        for (int i = 0; i < kCyclesPerLine * kLinesPerFrame; ++i) {
            raster.vicCycle();
            // The loop calls the VIC directly rather than through clockStep(), so it advances the
            // shared lineCycle itself.
            ++lineCycle;
        }
        benchmark::DoNotOptimize(presenter.frameBuffer[1000]);
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VicFrame)->Unit(benchmark::kMicrosecond);
