// The machine's own C64 CPU binds its memory map statically and takes plain
// RAM without the decoder: it must still see the CPU port, the ROMs and the
// I/O area as the decoder maps them, and BA must still hold its reads.
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "video/vic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs a program on cpuC64 at $C000 and puts the machine back afterwards.
class MachineC64Cpu : public ::testing::Test {
  protected:
    void SetUp() override {
        savedCpu = cpuC64;
        savedRam.assign(c64Ram, c64Ram + kC64RamSize);
        std::memcpy(savedColor, colorRam, sizeof savedColor);
        savedBasic = basicRom[0];
        savedBaLow = vic.baLow;
        vic.baLow = 0;
        cpuC64.write(0x0000, 0x2F);
        cpuC64.write(0x0001, 0xF7); // BASIC, KERNAL and I/O visible
        cpuC64.irqVic = cpuC64.irqCia = cpuC64.nmiPending = false;
        cpuC64.ram = c64Ram; // the stack, as after a reset
        cpuC64.p = 0x34;
        cpuC64.a = 0;
        cpuC64.pc = 0xC000;
        cpuC64.microOp = MicroOp::Fetch;
    }
    void TearDown() override {
        std::memcpy(c64Ram, savedRam.data(), kC64RamSize);
        std::memcpy(colorRam, savedColor, sizeof savedColor);
        basicRom[0] = savedBasic;
        vic.baLow = savedBaLow;
        cpuC64 = savedCpu; // the port registers too
        cpuC64.updateBanking();
    }
    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            c64Ram[address++] = b;
    }
    void runInstructions(int count) {
        for (int i = 0; i < count; ++i) {
            do
                cpuC64.cycle();
            while (cpuC64.microOp != MicroOp::Fetch);
        }
    }

    CPUC64 savedCpu;
    std::vector<uint8_t> savedRam;
    uint8_t savedColor[kColorRamSize];
    uint8_t savedBasic = 0, savedBaLow = 0;
};

} // namespace

TEST_F(MachineC64Cpu, ReadsAndWritesFollowTheMemoryMap) {
    load(0xC000, {
                     0xAD, 0x01, 0x00, // LDA $0001: the port, not the RAM byte
                     0x8D, 0x00, 0x04, // STA $0400
                     0xAD, 0x00, 0xA0, // LDA $A000: BASIC ROM
                     0x8D, 0x01, 0x04, // STA $0401
                     0xAD, 0xFF, 0x9F, // LDA $9FFF: RAM
                     0x8D, 0x00, 0xD8, // STA $D800: colour RAM
                 });
    basicRom[0] = 0xBA;
    c64Ram[0xA000] = 0x11;
    c64Ram[0x9FFF] = 0x5C;
    c64Ram[0xD800] = 0x22;
    runInstructions(6);
    EXPECT_EQ(c64Ram[0x0400], 0x37);
    EXPECT_EQ(c64Ram[0x0401], 0xBA);
    EXPECT_EQ(colorRam[0], 0x5C);
    EXPECT_EQ(c64Ram[0xD800], 0x22);
    EXPECT_EQ(cpuC64.pc, 0xC012);
}

TEST_F(MachineC64Cpu, BaLowHoldsReadsOfPlainRam) {
    load(0xC000, {0xAD, 0x34, 0x12}); // LDA $1234
    c64Ram[0x1234] = 0x77;
    vic.baLow = 1;
    const uint32_t start = cpuC64.cycles;
    for (int i = 0; i < 3; ++i)
        cpuC64.cycle();
    EXPECT_EQ(cpuC64.cycles, start + 3);
    EXPECT_EQ(cpuC64.pc, 0xC000); // the fetch is held
    vic.baLow = 0;
    cpuC64.cycle(); // fetch
    cpuC64.cycle(); // low byte
    cpuC64.cycle(); // high byte
    vic.baLow = 1;
    cpuC64.cycle(); // the operand read of $1234 is held too
    EXPECT_NE(cpuC64.microOp, MicroOp::Fetch);
    EXPECT_NE(cpuC64.a, 0x77);
    vic.baLow = 0;
    cpuC64.cycle();
    EXPECT_EQ(cpuC64.a, 0x77);
    EXPECT_EQ(cpuC64.cycles, start + 8);
}

// A stack pull is a read cycle: BA low (a bad line's, here set by hand)
// holds PLA's pull like any read.
TEST_F(MachineC64Cpu, BaLowHoldsAStackPull) {
    load(0xC000, {0x68}); // PLA
    cpuC64.s = 0xF0;
    c64Ram[0x01F1] = 0x5E;
    cpuC64.cycle(); // fetch
    cpuC64.cycle(); // dummy read
    cpuC64.cycle(); // internal cycle (reads the stack)
    vic.baLow = 1;
    for (int i = 0; i < 3; ++i)
        cpuC64.cycle(); // the pull is held
    EXPECT_EQ(cpuC64.s, 0xF0);
    EXPECT_EQ(cpuC64.a, 0x00);
    vic.baLow = 0;
    cpuC64.cycle();
    EXPECT_EQ(cpuC64.a, 0x5E);
    EXPECT_EQ(cpuC64.s, 0xF1);
    EXPECT_EQ(cpuC64.microOp, MicroOp::Fetch);
}
