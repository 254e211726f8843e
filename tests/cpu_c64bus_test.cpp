// The machine's own C64 CPU binds its memory map statically and takes plain
// RAM without the decoder: it must still see the CPU port, the ROMs and the
// I/O area as the decoder maps them, and BA must still hold its reads.
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "cpu_bus.h"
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
        savedKernal = kernalRom[0];
        savedChar = charRom[0x0800];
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
        kernalRom[0] = savedKernal;
        charRom[0x0800] = savedChar;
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
    uint8_t savedBasic = 0, savedKernal = 0, savedChar = 0, savedBaLow = 0;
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

// The bus finds plain memory through page tables that follow the port:
// a program that switches the banking itself must read BASIC, the
// character ROM or I/O, and KERNAL as the lines select them, and its
// writes must reach colour RAM or the RAM underneath.
TEST_F(MachineC64Cpu, ProgramSeesEveryBankingItSelects) {
    enum : uint8_t { RAM_A000 = 0x11, RAM_D800 = 0x22, RAM_E000 = 0x33, COLOR = 0x44 };
    enum : uint8_t { BASIC = 0xBA, CHAR = 0xC8, KERNAL = 0xE0 };
    struct Case {
        uint8_t lines; // LORAM, HIRAM, CHAREN on port bits 0-2
        uint8_t atA000, atD800, atE000;
        bool ioWrite; // the write to $D801 reaches colour RAM
    } cases[] = {
        {7, BASIC, COLOR, KERNAL, true},      {6, RAM_A000, COLOR, KERNAL, true},
        {5, RAM_A000, COLOR, RAM_E000, true}, {4, RAM_A000, RAM_D800, RAM_E000, false},
        {3, BASIC, CHAR, KERNAL, false},      {2, RAM_A000, CHAR, KERNAL, false},
        {1, RAM_A000, CHAR, RAM_E000, false}, {0, RAM_A000, RAM_D800, RAM_E000, false},
    };
    basicRom[0] = BASIC;
    charRom[0x0800] = CHAR;
    kernalRom[0] = KERNAL;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lines " << int(c.lines));
        cpuC64.write(0x0001, 0x37);
        load(0xC000, {
                         0xA9, c.lines,       // LDA #lines
                         0x85, 0x01,          // STA $01
                         0xAD, 0x00,    0xA0, // LDA $A000
                         0x8D, 0x00,    0x04, // STA $0400
                         0xAD, 0x00,    0xD8, // LDA $D800
                         0x8D, 0x01,    0x04, // STA $0401
                         0xAD, 0x00,    0xE0, // LDA $E000
                         0x8D, 0x02,    0x04, // STA $0402
                         0xA9, 0x5A,          // LDA #$5A
                         0x8D, 0x01,    0xD8, // STA $D801
                         0x8D, 0x01,    0xA0, // STA $A001: RAM under BASIC or not
                     });
        c64Ram[0xA000] = RAM_A000;
        c64Ram[0xD800] = RAM_D800;
        c64Ram[0xE000] = RAM_E000;
        c64Ram[0xD801] = c64Ram[0xA001] = 0;
        colorRam[0] = COLOR;
        colorRam[1] = 0;
        cpuC64.pc = 0xC000;
        runInstructions(11);
        EXPECT_EQ(c64Ram[0x0400], c.atA000);
        EXPECT_EQ(c64Ram[0x0401], c.atD800);
        EXPECT_EQ(c64Ram[0x0402], c.atE000);
        EXPECT_EQ(colorRam[1], c.ioWrite ? 0x5A : 0x00);
        EXPECT_EQ(c64Ram[0xD801], c.ioWrite ? 0x00 : 0x5A);
        EXPECT_EQ(c64Ram[0xA001], 0x5A);
    }
}

// The machine's CPU reads its opcodes and operands at pc by pc's high byte:
// code runs from RAM, a visible ROM or colour RAM as the banking selects,
// and an operand on the next page comes from that page's memory.
TEST_F(MachineC64Cpu, CodeRunsFromTheMemoryTheBankingSelects) {
    enum : uint8_t { IN_RAM = 0xA1, IN_BASIC = 0xB1, IN_CHAR = 0xC1, IN_COLOR = 0xD1 };
    enum : uint8_t { IN_KERNAL = 0xE1 };
    struct Case {
        uint16_t at;   // where the program jumps
        uint8_t lines; // LORAM, HIRAM, CHAREN on port bits 0-2
        uint8_t found; // the value the code there stores
    };
    uint8_t basic[5], chars[5], charEnd, kernal[5];
    std::memcpy(basic, basicRom, 5);
    std::memcpy(chars, charRom + 0x0800, 5);
    std::memcpy(kernal, kernalRom, 5);
    charEnd = charRom[0x0FFF];
    auto run = [this](const Case& c) {
        SCOPED_TRACE(testing::Message() << "at $" << std::hex << c.at << " lines " << int(c.lines));
        cpuC64.write(0x0001, 0x37);
        load(0xC000, {0xA9, c.lines, 0x85, 0x01, 0x4C, uint8_t(c.at), uint8_t(c.at >> 8)});
        c64Ram[0x0400] = 0;
        cpuC64.pc = 0xC000;
        runInstructions(5);
        EXPECT_EQ(c64Ram[0x0400], c.found);
    };
    // LDA #value, STA $0400 in each memory.
    auto place = [](uint8_t* at, uint8_t value) {
        const uint8_t code[] = {0xA9, value, 0x8D, 0x00, 0x04};
        std::memcpy(at, code, sizeof code);
    };
    place(c64Ram + 0xA000, IN_RAM);
    place(basicRom, IN_BASIC);
    place(c64Ram + 0xD800, IN_RAM);
    place(charRom + 0x0800, IN_CHAR);
    place(colorRam, IN_COLOR);
    place(c64Ram + 0xE000, IN_RAM);
    place(kernalRom, IN_KERNAL);
    for (const Case& c :
         {Case{0xA000, 7, IN_BASIC}, Case{0xA000, 6, IN_RAM}, Case{0xD800, 7, IN_COLOR},
          Case{0xD800, 3, IN_CHAR}, Case{0xD800, 4, IN_RAM}, Case{0xE000, 6, IN_KERNAL},
          Case{0xE000, 5, IN_RAM}})
        run(c);
    // LDA # on the last byte of a page, its operand the first byte of the next.
    auto placeOperand = [](uint8_t* at, uint8_t value) {
        const uint8_t code[] = {value, 0x8D, 0x00, 0x04};
        std::memcpy(at, code, sizeof code);
    };
    c64Ram[0x9FFF] = c64Ram[0xDFFF] = charRom[0x0FFF] = 0xA9;
    placeOperand(c64Ram + 0xA000, IN_RAM);
    placeOperand(basicRom, IN_BASIC);
    placeOperand(c64Ram + 0xE000, IN_RAM);
    placeOperand(kernalRom, IN_KERNAL);
    for (const Case& c : {Case{0x9FFF, 7, IN_BASIC}, Case{0x9FFF, 6, IN_RAM},
                          Case{0xDFFF, 2, IN_KERNAL}, Case{0xDFFF, 0, IN_RAM}})
        run(c);
    std::memcpy(basicRom, basic, 5);
    std::memcpy(charRom + 0x0800, chars, 5);
    std::memcpy(kernalRom, kernal, 5);
    charRom[0x0FFF] = charEnd;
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

// The machine's CPU decides each instruction boundary inside its bus step;
// the test bus's CPU decides it before the step. Both must start the same
// interrupt sequences in the same cycles: the same programs, lines raised
// and RDY held at the same machine cycles, give the same micro-operation,
// pc and cycle count after every cycle.
TEST_F(MachineC64Cpu, InterruptsAreTakenAsOnTheTestBus) {
    enum class Line { Irq, Nmi, BothCia };
    struct Case {
        const char* name;
        std::vector<uint8_t> program; // at $1000, NOPs after it
        uint8_t p;
        Line line;
        uint32_t raiseAt, dropAt; // dropAt 0: the line stays
        uint32_t heldFrom = 0, heldTo = 0;
    };
    const Case cases[] = {
        {"NOP, raised with the fetch", {0xEA}, 0x30, Line::Irq, 0, 0},
        {"NOP, raised in the last cycle", {0xEA}, 0x30, Line::Irq, 1, 0},
        {"NMI on a NOP", {0xEA}, 0x30, Line::Nmi, 1, 0},
        {"CLI", {0x58}, 0x34, Line::Irq, 0, 0},
        {"SEI", {0x78}, 0x30, Line::Irq, 0, 0},
        {"taken branch in page", {0xD0, 0x00}, 0x30, Line::Irq, 1, 0},
        {"taken branch in page, NMI", {0xD0, 0x00}, 0x30, Line::Nmi, 1, 0},
        {"IRQ dropped in the last cycle", {0xAD, 0x00, 0x20}, 0x30, Line::Irq, 0, 3},
        {"IRQ dropped before the last cycle", {0xAD, 0x00, 0x20}, 0x30, Line::Irq, 0, 2},
        {"fetch held by RDY", {0xEA}, 0x30, Line::Irq, 0, 0, 2, 5},
        {"BRK taken over by NMI", {0x00, 0x00}, 0x30, Line::Nmi, 3, 0},
        {"CIA and VIC both", {0xEA}, 0x30, Line::BothCia, 0, 0},
    };
    cpuC64.write(0x0000, 0x2F);
    cpuC64.write(0x0001, 0x30); // RAM everywhere: the vectors come from RAM
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestC64 bench;
        std::memset(c64Ram + 0x1000, 0xEA, 0x3000); // NOPs, the handlers too
        std::memcpy(c64Ram + 0x1000, c.program.data(), c.program.size());
        std::memcpy(bench.mem + 0x1000, c.program.data(), c.program.size());
        for (uint16_t vector : {uint16_t(0xFFFA), uint16_t(0xFFFE)}) {
            const uint16_t handler = vector == 0xFFFA ? 0x3000 : 0x2000;
            bench.setVector(vector, handler);
            c64Ram[vector] = uint8_t(handler);
            c64Ram[vector + 1] = uint8_t(handler >> 8);
        }
        CPUC64* const cpus[] = {&bench, &cpuC64};
        for (CPUC64* cpu : cpus) {
            cpu->cycles = cpu->irqCycle = cpu->nmiCycle = cpu->irqFallCycle = 0;
            cpu->stallCycle = cpu->branchOperandCycle = 0;
            cpu->irqVic = cpu->irqCia = cpu->irqFalling = false;
            cpu->nmiLine = cpu->nmiPending = false;
            cpu->nmiSources = 0;
            cpu->prevIFlag = 0;
            cpu->p = c.p;
            cpu->s = 0xF0;
            cpu->pc = 0x1000;
            cpu->opcode = 0xEA;
            cpu->microOp = MicroOp::Fetch;
        }
        for (uint32_t n = 0; n < 24; ++n) {
            for (CPUC64* cpu : cpus) {
                if (n == c.raiseAt) {
                    if (c.line == Line::Nmi) cpu->setNmi();
                    if (c.line != Line::Nmi) cpu->setIrqCia();
                    if (c.line == Line::BothCia) cpu->setIrqVic();
                }
                if (c.dropAt != 0 && n == c.dropAt) cpu->clearIrqCia();
            }
            const bool held = n >= c.heldFrom && n < c.heldTo;
            bench.rdyLow = held;
            vic.baLow = held ? 1 : 0;
            bench.cycle();
            cpuC64.cycle();
            ASSERT_EQ(int(cpuC64.microOp), int(bench.microOp)) << "after cycle " << n;
            ASSERT_EQ(cpuC64.pc, bench.pc) << "after cycle " << n;
            ASSERT_EQ(cpuC64.cycles, bench.cycles) << "after cycle " << n;
            ASSERT_EQ(cpuC64.p, bench.p) << "after cycle " << n;
        }
        vic.baLow = 0;
        EXPECT_NE(cpuC64.pc, 0x1018) << "no interrupt was taken"; // NOPs only would get here
    }
}
