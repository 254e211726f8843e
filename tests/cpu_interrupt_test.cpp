#include "core/memory.h"
#include "cpu_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
    // A read of ackAddress acknowledges the CIA's request, as a read of the
    // interrupt control register does.
    uint8_t read(uint16_t address) override {
        if (ackAddress && address == ackAddress) clearIrqCia();
        return TestC64::read(address);
    }
    uint16_t ackAddress = 0;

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

// PLP changes I in its last cycle, after the poll, as CLI and SEI do.
TEST(CpuInterrupts, PlpChangesTheMaskOneInstructionLate) {
    struct Case {
        const char* name;
        uint8_t pBefore, pulled;
        uint16_t returnAddress; // of the first IRQ sequence
    };
    const Case cases[] = {{"PLP clearing I", 0x34, 0x00, 0x1002},
                          {"PLP setting I", 0x30, 0x04, 0x1001}};
    for (const Case& c : cases) {
        InterruptBench cpu;
        cpu.load(0x1000, {0x28}); // PLP, then NOPs
        cpu.mem[0x01FF] = c.pulled;
        cpu.s = 0xFE;
        cpu.p = c.pBefore;
        cpu.setIrqCia();
        EXPECT_EQ(cpu.runUntilInterrupt([](uint32_t) {}), c.returnAddress) << c.name;
    }
}

// The poll looks at the line at the end of the second-to-last cycle: a line
// that falls in the last cycle, by the instruction's own acknowledging read
// or otherwise, still starts the sequence; one that fell earlier does not.
TEST(CpuInterrupts, IrqAcknowledgedInTheLastCycleIsStillTaken) {
    struct Case {
        const char* name;
        bool ackByRead; // LDA $DC0D acknowledges in its last cycle (cycle 3)
        int dropAt;     // otherwise the line falls in this machine cycle
        uint16_t returnAddress;
    };
    const Case cases[] = {{"acknowledging read in the last cycle", true, -1, 0x1003},
                          {"line falls in the last cycle", false, 3, 0x1003},
                          {"line falls in the second-to-last cycle", false, 2, 0}};
    for (const Case& c : cases) {
        InterruptBench cpu;
        cpu.load(0x1000, {0xAD, 0x0D, 0xDC}); // LDA $DC0D, then NOPs
        if (c.ackByRead) cpu.ackAddress = 0xDC0D;
        EXPECT_EQ(cpu.runUntilInterrupt([&](uint32_t n) {
            if (n == 0) cpu.setIrqCia();
            if (int(n) == c.dropAt) cpu.clearIrqCia();
        }),
                  c.returnAddress)
            << c.name;
    }
}

// An NMI raised up to the cycle that pushes pc low (cycle 3 of the
// sequence) takes a BRK or IRQ sequence over: the NMI vector is used, the
// pushed status is the one of the sequence, and the NMI is not taken again.
// A later NMI follows after the first instruction of the handler.
TEST(CpuInterrupts, NmiTakesOverBrkAndIrqBeforeTheVectorFetch) {
    for (bool brk : {true, false}) {
        for (uint32_t raiseAt = 0; raiseAt < 7; ++raiseAt) {
            InterruptBench cpu;
            cpu.load(0x1000, {uint8_t(brk ? 0x00 : 0xEA), 0xEA});
            // IRQ: raised two cycles ahead, the sequence starts at cycle 2.
            const uint32_t start = brk ? 0 : 2;
            if (!brk) cpu.setIrqCia();
            int nmiSequences = 0, handlerEntries = 0;
            uint16_t firstPc = 0;
            for (uint32_t n = 0; n < 40; ++n) {
                if (n == start + raiseAt) cpu.setNmi();
                const MicroOp step = cpu.microOp;
                cpu.cycle();
                if (cpu.microOp == MicroOp::NmiOpcodeReread) ++nmiSequences;
                if (step == MicroOp::BrkVectorHigh || step == MicroOp::IrqVectorHigh ||
                    step == MicroOp::NmiVectorHigh) {
                    if (!handlerEntries++) firstPc = cpu.pc;
                }
                if (!brk && handlerEntries) cpu.clearIrqCia();
            }
            const bool takenOver = raiseAt <= 3;
            const std::string name = std::string(brk ? "BRK" : "IRQ") + ", NMI raised in cycle " +
                                     std::to_string(raiseAt);
            EXPECT_EQ(firstPc, takenOver ? 0x3000 : 0x2000) << name;
            EXPECT_EQ(cpu.mem[0x01FD] & FLAG_B, brk ? FLAG_B : 0) << name;
            EXPECT_EQ(handlerEntries, takenOver ? 1 : 2) << name;
            EXPECT_EQ(nmiSequences, takenOver ? 0 : 1) << name;
            if (!takenOver) {
                EXPECT_EQ(cpu.mem[0x01FB], 0x01) << name; // the NMI after $2000's NOP
            }
        }
    }
}

// After BRK, IRQ or NMI the handler's first instruction runs before the next
// poll: a second NMI edge during an NMI sequence follows after it.
TEST(CpuInterrupts, HandlerRunsItsFirstInstructionBeforeAnotherSequence) {
    InterruptBench cpu;
    auto chips = [&](uint32_t n) {
        if (n == 0 || n == 4) cpu.setNmi(); // the sequence runs in cycles 2-8
        if (n == 3) cpu.clearNmi();
    };
    EXPECT_EQ(cpu.runUntilInterrupt(chips), 0x1001);
    EXPECT_EQ(cpu.runUntilInterrupt(chips), 0x3001);
}

// SEI and PLP set I one instruction late, so an NMI can start at the very
// boundary after them. Its sequence sets I like any other: the IRQ, active
// then or raised during the sequence, stays out of the NMI handler.
TEST(CpuInterrupts, NmiRightAfterAMaskSetKeepsTheIrqOutOfItsHandler) {
    struct Case {
        const char* name;
        uint8_t opcode; // SEI or PLP (pulling I set)
        uint32_t irqAt; // the NMI is raised in cycle 0
    };
    const Case cases[] = {{"SEI, IRQ active at the boundary", 0x78, 0},
                          {"SEI, IRQ raised during the NMI sequence", 0x78, 4},
                          {"PLP, IRQ active at the boundary", 0x28, 0},
                          {"PLP, IRQ raised during the NMI sequence", 0x28, 5}};
    for (const Case& c : cases) {
        InterruptBench cpu;
        cpu.load(0x1000, {c.opcode}); // then NOPs
        cpu.mem[0x01FF] = FLAG_I;
        cpu.s = 0xFE;
        auto chips = [&](uint32_t n) {
            if (n == 0) cpu.setNmi();
            if (n == c.irqAt) cpu.setIrqCia();
        };
        EXPECT_EQ(cpu.runUntilInterrupt(chips), 0x1001) << c.name;
        EXPECT_EQ(cpu.microOp, MicroOp::NmiOpcodeReread) << c.name;
        EXPECT_EQ(cpu.runUntilInterrupt(chips), 0) << c.name; // I is set in the handler
    }
}

TEST(CpuInterrupts, TakenBranchInPageDelaysALateRequest) {
    struct Case {
        const char* name;
        uint16_t at;
        uint8_t offset;
        uint32_t raiseAt;
        uint16_t returnAddress;
        uint32_t heldFrom = 0, heldTo = 0; // RDY low in these machine cycles
    };
    const Case cases[] = {
        {"same page, raised in the branch's second cycle", 0x1000, 0x00, 1, 0x1003},
        {"same page, raised with the fetch", 0x1000, 0x00, 0, 0x1002},
        {"crossing, raised in the second cycle", 0x10F0, 0x7F, 1, 0x1171},
        {"same page, raised in the second cycle, third cycle held", 0x1000, 0x00, 1, 0x1003, 2, 4},
        {"same page, raised with the fetch, third cycle held", 0x1000, 0x00, 0, 0x1002, 2, 4},
        {"same page, raised while the offset read is held", 0x1000, 0x00, 1, 0x1002, 1, 3},
    };
    for (const Case& c : cases) {
        for (Line line : {Line::Irq, Line::Nmi}) {
            InterruptBench cpu;
            cpu.load(c.at, {0xD0, c.offset}); // BNE, taken (Z clear)
            cpu.startAt(c.at);
            EXPECT_EQ(cpu.runUntilInterrupt([&](uint32_t n) {
                if (n == c.raiseAt) cpu.raise(line);
                cpu.rdyLow = n >= c.heldFrom && n < c.heldTo;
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

// A KIL opcode halts the 6510: no further bus cycle, no interrupt, until
// the reset.
TEST(CpuKil, HaltsUntilReset) {
    for (uint8_t kil : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
        InterruptBench cpu;
        cpu.setVector(0xFFFC, 0x4000);
        cpu.load(0x1000, {kil});
        for (uint32_t n = 0; n < 60; ++n) {
            if (n == 10) cpu.setNmi();
            if (n == 20) cpu.setIrqCia();
            cpu.cycle();
        }
        EXPECT_EQ(cpu.microOp, MicroOp::Halted) << int(kil);
        EXPECT_EQ(cpu.pc, 0x1000) << int(kil);
        EXPECT_EQ(cpu.cycles, 60u) << int(kil);
        EXPECT_EQ(cpu.log, (std::vector<BusAccess>{{false, 0x1000, kil}})) << int(kil);
        cpu.reset();
        cpu.cycle();
        EXPECT_EQ(cpu.instrAddr, 0x4000) << int(kil);
    }
}
