#include "core/memory.h"
#include "cpu_bus.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

enum class Line { Irq, Nmi };

// A C64 CPU with NOPs everywhere, IRQ handler at $2000, NMI handler at $3000.
struct InterruptBench : TestC64 {
    InterruptBench() {
        setVector(0xFFFE, 0x2000);
        setVector(0xFFFA, 0x3000);
        p = 0x30;
        startAt(0x1000);
    }
    void raise(Line line) { line == Line::Irq ? setIrqVic() : setNmi(); }

    // Runs machine cycles; `chips` acts first in each, as the CIAs and the VIC
    // do before the CPU. Returns the return address of the first interrupt
    // sequence that starts, or 0 when none starts.
    uint16_t runUntilInterrupt(const std::function<void(uint32_t)>& chips, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            chips(cycles);
            cycle();
            if (microOp == MicroOp::IrqOpcodeReread || microOp == MicroOp::NmiOpcodeReread)
                return pc;
        }
        return 0;
    }
};

} // namespace

TEST(CpuInterrupts, RequestIsHonouredFromTheSecondCycleOn) {
    // NOPs at $1000: cycle 0 fetches, cycle 1 is the NOP's last cycle.
    struct Case {
        Line line;
        uint32_t raiseAt;
        uint16_t returnAddress;
    };
    const Case cases[] = {{Line::Irq, 0, 0x1001},
                          {Line::Irq, 1, 0x1002},
                          {Line::Nmi, 0, 0x1001},
                          {Line::Nmi, 1, 0x1002}};
    for (const Case& c : cases) {
        InterruptBench cpu;
        EXPECT_EQ(cpu.runUntilInterrupt([&](uint32_t n) {
            if (n == c.raiseAt) cpu.raise(c.line);
        }),
                  c.returnAddress)
            << "raised in cycle " << c.raiseAt;
    }
}

TEST(CpuInterrupts, SequenceTakesSevenCyclesAndPushesStatusWithoutBitFour) {
    for (Line line : {Line::Irq, Line::Nmi}) {
        InterruptBench cpu;
        cpu.raise(line);
        cpu.step(); // NOP
        const uint8_t sBefore = cpu.s;
        EXPECT_EQ(cpu.step(), 7u);
        EXPECT_EQ(cpu.pc, line == Line::Irq ? 0x2000 : 0x3000);
        EXPECT_EQ(cpu.s, uint8_t(sBefore - 3));
        EXPECT_EQ(cpu.stackByte(1), 0x20);
        EXPECT_EQ(cpu.stackByte(2), 0x01);
        EXPECT_EQ(cpu.stackByte(3), 0x10);
        EXPECT_EQ(cpu.p, 0x34); // the register keeps bit 4
    }
}

TEST(CpuInterrupts, CliLetsOneMoreInstructionRunFirst) {
    InterruptBench cpu;
    cpu.load(0x1000, {0x58}); // CLI, then NOPs
    cpu.p = 0x34;
    cpu.setIrqCia();
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0x1002);
}

TEST(CpuInterrupts, SeiStillTakesAPendingIrqOnce) {
    InterruptBench cpu;
    cpu.load(0x1000, {0x78}); // SEI, then NOPs
    cpu.setIrqCia();
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0x1001);
    cpu.step(); // rest of the sequence
    EXPECT_EQ(cpu.stackByte(1) & (FLAG_I | FLAG_B), FLAG_I);
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0); // masked from now on
}

TEST(CpuInterrupts, PlpChangesTheMaskWithoutDelay) {
    InterruptBench cpu;
    cpu.load(0x1000, {0x28}); // PLP of $04, then NOPs
    cpu.mem[0x01FF] = 0x04;
    cpu.s = 0xFE;
    cpu.setIrqCia();
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0);
}

TEST(CpuInterrupts, TakenBranchInPageDelaysALateRequest) {
    struct Case {
        const char* name;
        uint16_t at;
        uint8_t offset;
        uint32_t raiseAt;
        uint16_t returnAddress;
    };
    const Case cases[] = {
        {"same page, raised in the branch's second cycle", 0x1000, 0x00, 1, 0x1003},
        {"same page, raised with the fetch", 0x1000, 0x00, 0, 0x1002},
        {"crossing, raised in the second cycle", 0x10F0, 0x7F, 1, 0x1171},
    };
    for (const Case& c : cases) {
        for (Line line : {Line::Irq, Line::Nmi}) {
            InterruptBench cpu;
            cpu.load(c.at, {0xD0, c.offset}); // BNE, taken (Z clear)
            cpu.startAt(c.at);
            EXPECT_EQ(cpu.runUntilInterrupt([&](uint32_t n) {
                if (n == c.raiseAt) cpu.raise(line);
            }),
                      c.returnAddress)
                << c.name;
        }
    }
}

TEST(CpuInterrupts, NmiIsTakenOncePerRisingEdge) {
    InterruptBench cpu;
    int sequences = 0;
    for (uint32_t n = 0; n < 120; ++n) {
        if (n == 0 || n == 20) cpu.setNmi(); // second call while high: no edge
        if (n == 60) cpu.clearNmi();
        if (n == 61) cpu.setNmi();
        cpu.cycle();
        if (cpu.microOp == MicroOp::NmiOpcodeReread) ++sequences;
        if (n == 59) {
            EXPECT_EQ(sequences, 1);
        }
    }
    EXPECT_EQ(sequences, 2);
}

TEST(CpuInterrupts, IrqStaysRequestedUntilCleared) {
    InterruptBench cpu;
    cpu.load(0x2000, {0x58}); // handler: CLI, then NOPs
    cpu.setIrqVic();
    cpu.setIrqCia();
    cpu.clearIrqVic();
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0x1001);
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0x2002); // CIA still requests
    cpu.clearIrqCia();
    EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), 0);
}

TEST(CpuInterrupts, StalledFirstCycleDelaysTheSequence) {
    InterruptBench cpu;
    cpu.setNmi();
    cpu.step(); // NOP
    cpu.rdyLow = true;
    cpu.cycle();
    cpu.cycle();
    EXPECT_EQ(cpu.microOp, MicroOp::NmiOpcodeRead);
    EXPECT_FALSE(cpu.nmiPending);
    cpu.rdyLow = false;
    EXPECT_EQ(cpu.step(), 7u);
    EXPECT_EQ(cpu.pc, 0x3000);
}

TEST(CpuC64Reset, SetsRegistersPortAndVector) {
    TestC64 cpu;
    cpu.setVector(0xFFFC, 0xFCE2);
    cpu.a = cpu.x = cpu.y = 0x55;
    cpu.s = 0x10;
    cpu.p = 0xFF;
    cpu.irqCia = cpu.nmiPending = true;
    cpu.reset();
    EXPECT_EQ(cpu.pc, 0xFCE2);
    EXPECT_EQ(cpu.s, 0xFF);
    EXPECT_EQ(cpu.p, 0x30);
    EXPECT_EQ(cpu.a | cpu.x | cpu.y, 0);
    EXPECT_EQ(cpu.microOp, MicroOp::Fetch);
    EXPECT_FALSE(cpu.irqCia || cpu.nmiPending);
    EXPECT_EQ(cpu.resetRam, c64Ram);
    const std::vector<BusAccess> expected = {
        {true, 0x0000, 0x2F}, {true, 0x0001, 0xF7}, {false, 0xFFFD, 0xFC}, {false, 0xFFFC, 0xE2}};
    EXPECT_EQ(cpu.log, expected);
}

TEST(CpuC64Reset, KilResetsAndFetchesAtTheResetVector) {
    TestC64 cpu;
    cpu.setVector(0xFFFC, 0x4000);
    cpu.load(0x1000, {0x02});
    cpu.startAt(0x1000);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x4000);
    EXPECT_EQ(cpu.s, 0xFF);
    cpu.cycle();
    EXPECT_EQ(cpu.instrAddr, 0x4000);
}
