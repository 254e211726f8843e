// Shared fixture of the VIC tests: a clean chip after reset, a known
// palette, a frame buffer of the test's own with a guard row, and RAM,
// colour RAM and character ROM restored afterwards.
#pragma once
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "video/raster.h"
#include "video/vic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// One VIC cycle followed by the machine step's increment of lineCycle.
inline void vicStep() {
    raster.vicCycle();
    ++lineCycle;
}

// Runs until cycle `cycle` of raster line `line` has been executed.
// (In cycle 0 of line 0 the counter still reads 311: the wrap is in cycle 1.)
inline void vicRunThrough(uint16_t line, uint16_t cycle) {
    for (int i = 0; i < 2 * kCyclesPerLine * kLinesPerFrame; ++i) {
        const uint16_t c = lineCycle;
        vicStep();
        if (c == cycle && vic.rasterLine == line) return;
    }
    FAIL() << "line " << line << " cycle " << cycle << " never reached";
}

class VicTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kGuard = 0xDEAD;

    // Palette entry of C64 colour k: distinct and never 0 (0 is the invalid
    // modes' black).
    static uint16_t P(int k) { return uint16_t(0x100 + k); }

    void SetUp() override {
        savedRam.assign(c64Ram, c64Ram + kC64RamSize);
        savedColor.assign(colorRam, colorRam + kColorRamSize);
        savedChar.assign(charRom, charRom + kCharSize);
        std::memset(c64Ram, 0, kC64RamSize);
        std::memset(colorRam, 0, kColorRamSize);
        std::memset(charRom, 0, kCharSize);
        std::memcpy(savedPalette, presenter.palette, sizeof savedPalette);
        for (int k = 0; k < 16; ++k)
            presenter.palette[k] = P(k);
        presenter.spreadPalette();
        savedBuffer = presenter.frameBuffer;
        savedPitch = presenter.framePitch;
        frame.assign(size_t(kFrameWidth) * (kFrameHeight + 1), kGuard);
        presenter.frameBuffer = frame.data();
        presenter.framePitch = kFrameWidth;
        presenter.rowPtr = frame.data();
        raster.vBorder = 0;
        mainBorder = 0;
        frameWrap = 0;
        vic = CVIC{};
        vic.reset();
        lineCycle = 0;
    }

    void TearDown() override {
        vic = CVIC{};
        vic.reset();
        lineCycle = 0;
        cpuC64.clearIrqVic();
        presenter.frameBuffer = savedBuffer;
        presenter.framePitch = savedPitch;
        presenter.rowPtr = savedBuffer;
        raster.lineVisible = 0;
        std::memcpy(presenter.palette, savedPalette, sizeof savedPalette);
        presenter.spreadPalette();
        std::memcpy(c64Ram, savedRam.data(), kC64RamSize);
        std::memcpy(colorRam, savedColor.data(), kColorRamSize);
        std::memcpy(charRom, savedChar.data(), kCharSize);
    }

    uint16_t pixel(uint16_t rasterLine, int column) const {
        return frame[size_t(rasterLine - kFirstFrameRasterLine) * kFrameWidth + column];
    }

    // A CPU write in the cycle just stepped (the machine step counts
    // lineCycle on only after the CPU's access).
    void write(uint16_t reg, uint8_t value) {
        --lineCycle;
        vic.writeRegister(reg, value);
        ++lineCycle;
    }

    std::vector<uint16_t> frame;

  private:
    std::vector<uint8_t> savedRam, savedColor, savedChar;
    uint16_t savedPalette[16] = {};
    uint16_t* savedBuffer = nullptr;
    uint16_t savedPitch = 0;
};
