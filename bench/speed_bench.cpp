// Whole-machine speed in the situations a user meets: a busy screen with the
// drive asleep, the same with the drive CPU awake, and the reset's warm-up
// (a frame's SID samples: sid_bench.cpp). Each reports emulated machine
// cycles per second and the multiple of real time.
#include "bench_support.h"
#include "host/presenter.h"
#include "video/frame.h"
#include "video/vic.h"

#include <cstring>

namespace {
constexpr uint32_t kWarmUpSteps = 800000;

// C64 side: arithmetic, zero page and indexed accesses, a VIC register read
// and a CIA timer read every pass, interrupts off.
const uint8_t c64Loop[] = {
    0x78,             // sei
    0x18,             // loop: clc
    0x69, 0x03,       // adc #3
    0x85, 0x10,       // sta $10
    0xE6, 0x11,       // inc $11
    0xBD, 0x00, 0x20, // lda $2000,x
    0x9D, 0x00, 0x30, // sta $3000,x
    0xAD, 0x12, 0xD0, // lda $d012
    0xAD, 0x04, 0xDC, // lda $dc04
    0xE8,             // inx
    0xC8,             // iny
    0x4C, 0x01, 0xC0, // jmp loop
};

void poke(uint16_t address, uint8_t value) {
    cpuC64.write(address, value);
}

// Text screen of every character in every colour, 25 rows with bad lines,
// eight Y-expanded sprites (half of them multicolour) spread down the
// screen, and all four CIA timers counting with their interrupts masked.
void prepareBusyScreen() {
    bench::resetMachine();
    for (int i = 0; i < 1000; ++i) {
        c64Ram[0x0400 + i] = uint8_t(i);
        colorRam[i] = uint8_t(i % 16);
    }
    std::memset(c64Ram + 0x0340, 0xA5, 63);
    poke(0xD011, 0x1B);
    poke(0xD016, 0x08);
    poke(0xD018, 0x14);
    poke(0xD015, 0xFF);
    poke(0xD017, 0xFF);
    poke(0xD01C, 0x0F);
    poke(0xD01B, 0x30);
    for (int n = 0; n < 8; ++n) {
        c64Ram[0x07F8 + n] = 0x0D;
        poke(uint16_t(0xD000 + 2 * n), uint8_t(24 + 30 * n));
        poke(uint16_t(0xD001 + 2 * n), uint8_t(50 + 20 * n));
        poke(uint16_t(0xD027 + n), uint8_t(n + 1));
    }
    for (uint16_t base : {uint16_t(0xDC00), uint16_t(0xDD00)}) {
        poke(uint16_t(base + 0x0D), 0x7F); // no interrupts
        poke(uint16_t(base + 0x04), 0x40);
        poke(uint16_t(base + 0x05), 0x00);
        poke(uint16_t(base + 0x06), 0x03);
        poke(uint16_t(base + 0x07), 0x00);
        poke(uint16_t(base + 0x0E), 0x11); // timer A continuous, loaded
        poke(uint16_t(base + 0x0F), 0x51); // timer B counts timer A underflows
    }
    bench::runC64Program(c64Loop, sizeof c64Loop);
}

// A frame through the emulation thread's own loop, run on this thread: the
// slice loop the program runs, not the single step of the debugger, which
// settles every chip after each cycle. Kept out of line so that an
// instruction-count profile can single it out.
[[gnu::noinline]] void runFrames(benchmark::State& state) {
    for (auto _ : state) {
        theApp.stopAtCycle.store(theApp.machineCycles + kCyclesPerFrame);
        emulationRunning.store(true);
        theApp.emulationLoop();
    }
    theApp.stopAtCycle.store(0);
    benchmark::DoNotOptimize(presenter.frameBuffer[1000]);
    bench::reportSpeed(state, kCyclesPerFrame);
}
} // namespace

// (a) The drive sleeps in its idle trap.
static void BM_MachineBusyScreenDriveIdle(benchmark::State& state) {
    prepareBusyScreen();
    if (!cpu1541.driveIdle) {
        state.SkipWithError("the drive is not in its idle trap");
        return;
    }
    runFrames(state);
    if (!cpu1541.driveIdle) state.SkipWithError("the drive woke up");
}
BENCHMARK(BM_MachineBusyScreenDriveIdle)->Unit(benchmark::kMillisecond);

// (b) The drive CPU runs every cycle.
static void BM_MachineBusyScreenDriveBusy(benchmark::State& state) {
    prepareBusyScreen();
    bench::wakeDriveInBusyLoop();
    runFrames(state);
    if (cpu1541.driveIdle) state.SkipWithError("the drive fell asleep");
}
BENCHMARK(BM_MachineBusyScreenDriveBusy)->Unit(benchmark::kMillisecond);

// (c) The reset's warm-up: with the virtual clock the stop poll returns at
// once, so what remains is the reset of the chips and the 800 000 steps.
static void BM_ResetWarmUp(benchmark::State& state) {
    bench::resetMachine();
    for (auto _ : state)
        theApp.resetMachine();
    bench::reportSpeed(state, kWarmUpSteps);
}
BENCHMARK(BM_ResetWarmUp)->Unit(benchmark::kMillisecond);
