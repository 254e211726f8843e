// What the machine benchmarks share: the speed report, a freshly reset
// machine on the virtual clock, and our own programs for either CPU.
#pragma once
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "host/hostclock.h"
#include "video/frame.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {
constexpr double kRealTimeCyclesPerSecond = 50.0 * kCyclesPerFrame; // PAL: 50 frames a second

// Emulated machine cycles per second and the multiple of real time.
inline void reportSpeed(benchmark::State& state, double cyclesPerIteration) {
    const double cycles = double(state.iterations()) * cyclesPerIteration;
    state.counters["cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(cycles / kRealTimeCyclesPerSecond, benchmark::Counter::kIsRate);
}

// ROMs (or stand-ins) loaded and the machine reset; the virtual clock makes
// the reset's stop poll return at once.
inline void resetMachine() {
    static VirtualClock clock;
    setHostClock(&clock);
    theApp.loadRoms();
    theApp.resetMachine();
}

// Places a program in C64 RAM and starts the CPU at its first byte.
inline void runC64Program(const uint8_t* code, size_t size, uint16_t address = 0xC000) {
    std::memcpy(c64Ram + address, code, size);
    cpuC64.pc = address;
    cpuC64.microOp = MicroOp::Fetch;
}

// Drive firmware at $C000 that never reaches the idle trap: RAM, the VIA
// timer and the serial port every pass, so the drive never sleeps.
// Timer 1 and the spindle motor (zone 3, byte ready on SO) as while the
// DOS reads, so the disk turns under the head all the time.
constexpr uint8_t driveBusyLoop[] = {
    0x78,             // sei
    0xA9, 0x40,       // lda #$40        timer 1 free-running
    0x8D, 0x0B, 0x1C, // sta $1c0b
    0xA9, 0x00,       // lda #$00        every 14 850 cycles, as the DOS has it
    0x8D, 0x04, 0x1C, // sta $1c04
    0xA9, 0x3A,       // lda #$3a
    0x8D, 0x05, 0x1C, // sta $1c05
    0xA9, 0x6F,       // lda #$6f        mechanics outputs
    0x8D, 0x02, 0x1C, // sta $1c02
    0xA9, 0x64,       // lda #$64        motor on, zone 3
    0x8D, 0x00, 0x1C, // sta $1c00
    0xA9, 0xEE,       // lda #$ee        read mode, byte ready on SO
    0x8D, 0x0C, 0x1C, // sta $1c0c
    0xE8,             // loop: inx
    0x86, 0x10,       // stx $10
    0xAD, 0x00, 0x18, // lda $1800       serial bus port
    0x9D, 0x00, 0x03, // sta $0300,x
    0xAD, 0x04, 0x1C, // lda $1c04       timer 1
    0xE6, 0x11,       // inc $11
    0x4C, 0x1F, 0xC0, // jmp loop
};

// A freshly made 35-track image of empty blocks in the drive.
inline void mountBlankDisk() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "orvanel-bench-blank.d64").string();
    std::ofstream(path, std::ios::binary) << std::string(174848, '\0');
    diskImage.mount(path);
}

// Replaces the drive ROM by the busy loop and resets the drive into it,
// with a disk under the head.
inline void wakeDriveInBusyLoop() {
    mountBlankDisk();
    std::memset(driveRom, 0xEA, kDriveRomSize);
    std::memcpy(driveRom, driveBusyLoop, sizeof driveBusyLoop);
    driveRom[0x3FFC] = 0x00; // reset vector $C000
    driveRom[0x3FFD] = 0xC0;
    cpu1541.reset();
}
} // namespace bench
