/*
 * Tests the CPU engine cycle by cycle on the flat recording bus. A test loads a few bytes, sets
 * registers, calls startAt() and then uses step() for a whole instruction or cycle() for a single
 * one. Results are read from the registers, from mem, from the cycle count and from the log of bus
 * accesses. The stall tests pull rdyLow between cycles to see which cycles are held. Stack
 * accesses are missing from the log, so the stack tests look into mem instead.
 */
#include "cpu_bus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Published NMOS 6502 cycle counts, branches not taken; 0 = KIL (jams).
// clang-format off
constexpr uint8_t kPublishedCycles[256] = {
    7,6,0,8,3,3,5,5,3,2,2,2,4,4,6,6,  2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    6,6,0,8,3,3,5,5,4,2,2,2,4,4,6,6,  2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    6,6,0,8,3,3,5,5,3,2,2,2,3,4,6,6,  2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    6,6,0,8,3,3,5,5,4,2,2,2,5,4,6,6,  2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    2,6,2,6,3,3,3,3,2,2,2,2,4,4,4,4,  2,6,0,6,4,4,4,4,2,5,2,5,5,5,5,5,
    2,6,2,6,3,3,3,3,2,2,2,2,4,4,4,4,  2,5,0,5,4,4,4,4,2,4,2,4,4,4,4,4,
    2,6,2,8,3,3,5,5,2,2,2,2,4,4,6,6,  2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    2,6,2,8,3,3,5,5,2,2,2,2,4,4,6,6,  2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
};
// clang-format on

// Reads that take one extra cycle when the indexing crosses a page.
constexpr std::array<uint8_t, 32> kPageCrossPenalty = {
    0x11, 0x19, 0x1D, 0x31, 0x39, 0x3D, 0x51, 0x59, 0x5D, 0x71, 0x79, 0x7D, 0xB1, 0xB9, 0xBD, 0xBC,
    0xBE, 0xD1, 0xD9, 0xDD, 0xF1, 0xF9, 0xFD, 0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC, 0xB3, 0xBF, 0xBB};

bool isKil(int op) {
    return kPublishedCycles[op] == 0;
}
// The conditional branches are $10, $30, $50 and so on up to $F0: they differ only in the top
// three bits.
bool isBranch(int op) {
    return (op & 0x1F) == 0x10;
}
bool hasPenalty(int op) {
    for (uint8_t p : kPageCrossPenalty)
        if (p == op) return true;
    return false;
}

// One instruction at $1000 with operand $1280 (absolute) or $80 (zero page,
// pointing at $1280), indexed by `index` in X and Y.
uint32_t cyclesOf(uint8_t opcode, uint8_t index) {
    TestCpu cpu;
    // The operand bytes serve each addressing mode: absolute reads $1280, zero page takes only the
    // $80. With index $10 the address becomes $1290, in the same page; with $90 it becomes $1310,
    // across the boundary.
    cpu.load(0x1000, {opcode, 0x80, 0x12});
    cpu.load(0x0080, {0x80, 0x12});
    // The pointer for (zp,X) lies at $80 + X and wraps within page 0: index $90 puts it at $10,
    // not at $0110.
    cpu.load(uint8_t(0x80 + index), {0x80, 0x12});
    cpu.x = cpu.y = index;
    cpu.startAt(0x1000);
    return cpu.step();
}

} // namespace

// The rows are compared as plain numbers, so this also pins the numeric values of MicroOp: moving
// an enumerator fails the test even if the table still names the right steps. The opcode's own
// fetch is not in its row; the closing 6 is the fetch of the next instruction.
TEST(CpuMicrocode, WorkedRowsMatch) {
    CPU6510 cpu;
    const std::vector<std::pair<uint8_t, std::array<uint8_t, 8>>> rows = {
        {0x1E, {23, 41, 42, 13, 18, 15, 6, 0}},
        {0xB1, {7, 28, 29, 30, 111, 6, 0, 0}},
        {0x96, {7, 104, 101, 6, 0, 0, 0, 0}},
        {0xD0, {138, 26, 27, 6, 0, 0, 0, 0}},
    };
    for (const auto& [op, row] : rows)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(uint8_t(cpu.microcode[op][i]), row[i]) << "opcode " << int(op);
}

TEST(CpuMicrocode, EveryRowEndsWithFetchThenZeros) {
    for (int op = 0; op < 256; ++op) {
        int i = 0;
        while (i < 8 && kMicrocode[op][i] != MicroOp::Fetch) {
            // Relies on the order of the enum: the steps from NmiOpcodeRead upwards may not turn
            // up in an opcode's row.
            EXPECT_LT(kMicrocode[op][i], MicroOp::NmiOpcodeRead) << "opcode " << op;
            ++i;
        }
        // A row without a Fetch would leave i at 8. At most seven steps can stand before it, which
        // with the opcode's fetch allows for the longest published count, 8 cycles.
        ASSERT_LT(i, 8) << "opcode " << op;
        for (++i; i < 8; ++i)
            EXPECT_EQ(uint8_t(kMicrocode[op][i]), 0) << "opcode " << op;
    }
}

TEST(CpuTiming, EveryOpcodeMatchesPublishedCycleCounts) {
    for (int op = 0; op < 256; ++op) {
        // step() runs until the next Fetch, which a jammed CPU does not reach. Branches depend on
        // the flags and have a test of their own.
        if (isKil(op) || isBranch(op)) continue;
        EXPECT_EQ(cyclesOf(uint8_t(op), 0x10), kPublishedCycles[op]) << "opcode " << op;
        // Only the reads in kPageCrossPenalty may grow by a cycle here. Stores and
        // read-modify-write instructions have the fix-up cycle in their published count already,
        // so $9D stays at 5 with either index.
        EXPECT_EQ(cyclesOf(uint8_t(op), 0x90), kPublishedCycles[op] + (hasPenalty(op) ? 1 : 0))
            << "opcode " << op << " crossing a page";
    }
}

TEST(CpuTiming, BranchTakesTwoThreeOrFourCycles) {
    struct Branch {
        uint8_t opcode, flag;
        bool takenWhenSet;
    };
    const Branch branches[] = {{0x10, FLAG_N, false}, {0x30, FLAG_N, true},  {0x50, FLAG_V, false},
                               {0x70, FLAG_V, true},  {0x90, FLAG_C, false}, {0xB0, FLAG_C, true},
                               {0xD0, FLAG_Z, false}, {0xF0, FLAG_Z, true}};
    for (const Branch& b : branches) {
        // Runs the branch once with its flag chosen so that it is taken or not. BNE is taken on a
        // clear Z, so for taken = true the comparison with takenWhenSet = false fails and P
        // becomes 0x30, Z clear.
        auto run = [&](bool taken, uint16_t at, uint8_t offset, uint16_t* target) {
            TestCpu cpu;
            cpu.load(at, {b.opcode, offset});
            cpu.p = (taken == b.takenWhenSet) ? uint8_t(0x30 | b.flag) : 0x30;
            cpu.startAt(at);
            const uint32_t n = cpu.step();
            *target = cpu.pc;
            return n;
        };
        uint16_t pc;
        EXPECT_EQ(run(false, 0x1000, 0x10, &pc), 2u) << int(b.opcode);
        EXPECT_EQ(pc, 0x1002);
        // Offsets count from the address after the branch, and so does the page check: $1002 + $10
        // = $1012 stays in the page and takes 3 cycles. $10F2 + $7F = $1171 and $1002 - 128 =
        // $0F82 leave it, forwards and backwards, and take 4.
        EXPECT_EQ(run(true, 0x1000, 0x10, &pc), 3u) << int(b.opcode);
        EXPECT_EQ(pc, 0x1012);
        EXPECT_EQ(run(true, 0x10F0, 0x7F, &pc), 4u) << int(b.opcode);
        EXPECT_EQ(pc, 0x1171);
        EXPECT_EQ(run(true, 0x1000, 0x80, &pc), 4u) << int(b.opcode);
        EXPECT_EQ(pc, 0x0F82);
    }
}

TEST(CpuBus, AccessesIncludeDummyReadsAndDoubleWrites) {
    // The expected list is the whole log of one instruction, from its opcode fetch up to the cycle
    // before the next fetch, so an access too many fails as surely as one missing.
    struct Case {
        const char* name;
        std::vector<uint8_t> program; // at $1000
        uint8_t x, y;
        std::vector<std::pair<uint16_t, uint8_t>> pokes;
        std::vector<BusAccess> expected;
    };
    auto R = [](uint16_t a, uint8_t v) { return BusAccess{false, a, v}; };
    auto W = [](uint16_t a, uint8_t v) { return BusAccess{true, a, v}; };
    // An address that neither the program nor a poke sets reads as 0xEA, the bus's fill byte.
    // Where indexing crosses a page, the dummy read has the low byte already added but the old
    // high byte: $1280 + $90 reads $1210 first, then $1310.
    const std::vector<Case> cases = {
        {"LDA abs,X in page",
         {0xBD, 0x80, 0x12},
         0x10,
         0,
         {{0x1290, 0x55}},
         {R(0x1000, 0xBD), R(0x1001, 0x80), R(0x1002, 0x12), R(0x1290, 0x55)}},
        {"LDA abs,X crossing reads the unfixed address first",
         {0xBD, 0x80, 0x12},
         0x90,
         0,
         {{0x1310, 0x55}},
         {R(0x1000, 0xBD), R(0x1001, 0x80), R(0x1002, 0x12), R(0x1210, 0xEA), R(0x1310, 0x55)}},
        {"STA abs,X always makes the dummy read",
         {0x9D, 0x80, 0x12},
         0x10,
         0,
         {},
         {R(0x1000, 0x9D), R(0x1001, 0x80), R(0x1002, 0x12), R(0x1290, 0xEA), W(0x1290, 0x00)}},
        {"STA (zp),Y always makes the dummy read",
         {0x91, 0x80},
         0,
         0x10,
         {{0x80, 0xF8}, {0x81, 0x12}},
         {R(0x1000, 0x91), R(0x1001, 0x80), R(0x0080, 0xF8), R(0x0081, 0x12), R(0x1208, 0xEA),
          W(0x1308, 0x00)}},
        {"INC abs writes the old value, then the new one",
         {0xEE, 0x80, 0x12},
         0,
         0,
         {{0x1280, 0x41}},
         {R(0x1000, 0xEE), R(0x1001, 0x80), R(0x1002, 0x12), R(0x1280, 0x41), W(0x1280, 0x41),
          W(0x1280, 0x42)}},
        {"ASL zp writes twice",
         {0x06, 0x44},
         0,
         0,
         {{0x44, 0x81}},
         {R(0x1000, 0x06), R(0x1001, 0x44), R(0x0044, 0x81), W(0x0044, 0x81), W(0x0044, 0x02)}},
        {"(zp,X) pointer wraps in page 0",
         {0xA1, 0xFE},
         0x01,
         0,
         {{0xFF, 0x34}, {0x00, 0x12}, {0x1234, 0x99}},
         {R(0x1000, 0xA1), R(0x1001, 0xFE), R(0x00FE, 0xEA), R(0x00FF, 0x34), R(0x0000, 0x12),
          R(0x1234, 0x99)}},
        {"(zp),Y pointer wraps in page 0",
         {0xB1, 0xFF},
         0,
         0x01,
         {{0xFF, 0x34}, {0x00, 0x12}, {0x1235, 0x99}},
         {R(0x1000, 0xB1), R(0x1001, 0xFF), R(0x00FF, 0x34), R(0x0000, 0x12), R(0x1235, 0x99)}},
        {"JMP ($10FF) takes its high byte from $1000",
         {0x6C, 0xFF, 0x10},
         0,
         0,
         {{0x10FF, 0x34}, {0x1100, 0x56}},
         {R(0x1000, 0x6C), R(0x1001, 0xFF), R(0x1002, 0x10), R(0x10FF, 0x34), R(0x1000, 0x6C)}},
        {"implied instructions read pc without advancing",
         {0xE8},
         0,
         0,
         {},
         {R(0x1000, 0xE8), R(0x1001, 0xEA)}},
    };
    for (const Case& c : cases) {
        TestCpu cpu;
        uint16_t at = 0x1000;
        for (uint8_t b : c.program)
            cpu.mem[at++] = b;
        for (auto [address, value] : c.pokes)
            cpu.mem[address] = value;
        cpu.x = c.x;
        cpu.y = c.y;
        cpu.startAt(0x1000);
        cpu.step();
        EXPECT_EQ(cpu.log, c.expected) << c.name;
    }
}

TEST(CpuBus, TakenBranchAcrossPageReadsOldPageFirst) {
    TestCpu cpu;
    cpu.load(0x10F0, {0xD0, 0x7F}); // BNE to $1171
    cpu.startAt(0x10F0);
    cpu.step();
    // After opcode and offset come two reads whose values are dropped: the byte after the branch
    // at $10F2, then $1071, which has the target's low byte but still the old page $10.
    const std::vector<BusAccess> expected = {
        {false, 0x10F0, 0xD0}, {false, 0x10F1, 0x7F}, {false, 0x10F2, 0xEA}, {false, 0x1071, 0xEA}};
    EXPECT_EQ(cpu.log, expected);
    EXPECT_EQ(cpu.pc, 0x1171);
}

TEST(CpuStall, StalledReadChangesNothingButTheCycleCount) {
    TestCpu cpu;
    cpu.load(0x1000, {0xAD, 0x34, 0x12}); // LDA $1234
    cpu.startAt(0x1000);
    cpu.cycle(); // fetch
    // A snapshot taken in the middle of LDA, with the operand's low byte to be read next. It is
    // only compared with, never run.
    TestCpu before = cpu;
    cpu.rdyLow = true;
    // With the opcode fetch cleared away, an empty log proves that the held cycle made no access
    // at all.
    cpu.log.clear();
    cpu.cycle();
    EXPECT_TRUE(cpu.log.empty());
    EXPECT_EQ(cpu.cycles, before.cycles + 1);
    EXPECT_EQ(cpu.microOp, before.microOp);
    EXPECT_EQ(cpu.microIndex, before.microIndex);
    EXPECT_EQ(cpu.opcodeCycle, before.opcodeCycle);
    EXPECT_EQ(cpu.pc, before.pc);
    EXPECT_EQ(cpu.addressLatch, before.addressLatch);
    EXPECT_EQ(cpu.dataLatch, before.dataLatch);
    EXPECT_EQ(cpu.a, before.a);
    EXPECT_EQ(cpu.p, before.p);
}

// Before each cycle of one instruction RDY goes low for a single cycle: a
// read cycle (internal cycles and stack pulls included) is held, a write
// cycle runs. R = held, W = ran.
TEST(CpuStall, EveryReadCycleIsHeldOnlyWritesRunOn) {
    struct Case {
        const char* name;
        std::vector<uint8_t> program; // at $1000
        const char* pattern;
    };
    // The pattern has one letter for each cycle of the instruction, so its length is also the
    // cycle count: BRK has two reads, three pushes and two vector reads, 7 in all.
    const Case cases[] = {
        {"PLA", {0x68}, "RRRR"},    {"PLP", {0x28}, "RRRR"},
        {"PHA", {0x48}, "RRW"},     {"JSR", {0x20, 0x00, 0x20}, "RRRWWR"},
        {"RTS", {0x60}, "RRRRRR"},  {"RTI", {0x40}, "RRRRRR"},
        {"BRK", {0x00}, "RRWWWRR"}, {"INC zp", {0xE6, 0x44}, "RRRWW"},
        {"TXA", {0x8A}, "RR"},
    };
    for (const Case& c : cases) {
        TestCpu cpu;
        uint16_t at = 0x1000;
        for (uint8_t b : c.program)
            cpu.mem[at++] = b;
        cpu.s = 0xF0;
        cpu.startAt(0x1000);
        std::string pattern;
        // Every round tries one cycle with RDY low. If that was held, the same cycle is run again
        // with RDY high, so a round always moves the instruction on by one cycle and adds one
        // letter.
        do {
            const TestCpu before = cpu;
            cpu.rdyLow = true;
            cpu.cycle();
            cpu.rdyLow = false;
            // Held means that time passed but nothing else moved. Several fields are compared
            // because a cycle that runs need not change all of them.
            const bool held = cpu.cycles == before.cycles + 1 && cpu.microOp == before.microOp &&
                              cpu.microIndex == before.microIndex && cpu.pc == before.pc &&
                              cpu.s == before.s && cpu.a == before.a;
            pattern += held ? 'R' : 'W';
            if (held) cpu.cycle();
        } while (cpu.microOp != MicroOp::Fetch && pattern.size() < 10);
        EXPECT_EQ(pattern, c.pattern) << c.name;
    }
}

TEST(CpuStall, StoreHeldOnReadsButWrittenWhileRdyLow) {
    TestCpu cpu;
    cpu.load(0x1000, {0x8D, 0x34, 0x12}); // STA $1234
    cpu.a = 0x5A;
    cpu.startAt(0x1000);
    for (int i = 0; i < 3; ++i) { // fetch and both operand reads are held once each
        cpu.rdyLow = true;
        const MicroOp op = cpu.microOp;
        cpu.cycle();
        EXPECT_EQ(cpu.microOp, op);
        cpu.rdyLow = false;
        cpu.cycle();
    }
    cpu.rdyLow = true; // the write cycle runs anyway
    cpu.cycle();
    EXPECT_EQ(cpu.mem[0x1234], 0x5A);
    EXPECT_EQ(cpu.microOp, MicroOp::Fetch);
    // Three held cycles, the same three run again, and the write.
    EXPECT_EQ(cpu.cycles, 7u);
}

TEST(CpuStall, ReadModifyWriteWritesRunWhileRdyLow) {
    TestCpu cpu;
    cpu.load(0x1000, {0xE6, 0x44}); // INC $44
    cpu.mem[0x44] = 0x07;
    cpu.startAt(0x1000);
    // Opcode, operand address and old value are read with RDY high. What remains are the two
    // writes, first 0x07 and then 0x08, and both must go through with RDY low.
    for (int i = 0; i < 3; ++i)
        cpu.cycle();
    cpu.rdyLow = true;
    cpu.cycle();
    cpu.cycle();
    EXPECT_EQ(cpu.mem[0x44], 0x08);
    EXPECT_EQ(cpu.microOp, MicroOp::Fetch);
}

TEST(CpuAlu, ImmediateOperationsGiveDocumentedResults) {
    struct Case {
        const char* name;
        uint8_t opcode, a, x, p, operand;
        uint8_t outA, outX, outP;
    };
    // P reads N V 1 B D I Z C from bit 7 down; bits 4 and 5 are set throughout, so 0x30 means no
    // flag. In decimal 99+01 A becomes 0x00 with carry, yet Z stays clear, because it follows the
    // binary sum 0x9A: P is 0xB9. ARR decimal rotates 0xFF to 0x7F, then corrects the low digit to
    // 5 and the high digit to D, which gives 0xD5 and sets carry.
    const Case cases[] = {
        {"ADC binary overflow", 0x69, 0x50, 0, 0x30, 0x50, 0xA0, 0, 0xF0},
        {"ADC decimal 09+01", 0x69, 0x09, 0, 0x38, 0x01, 0x10, 0, 0x38},
        {"ADC decimal 99+01", 0x69, 0x99, 0, 0x38, 0x01, 0x00, 0, 0xB9},
        {"ADC decimal N and V from the uncorrected high digit", 0x69, 0x79, 0, 0x39, 0x00, 0x80, 0,
         0xF8},
        {"SBC binary overflow", 0xE9, 0x50, 0, 0x31, 0xB0, 0xA0, 0, 0xF0},
        {"SBC decimal 00-01", 0xE9, 0x00, 0, 0x39, 0x01, 0x99, 0, 0xB8},
        {"SBC decimal 46-12", 0xE9, 0x46, 0, 0x39, 0x12, 0x34, 0, 0x39},
        {"undocumented SBC", 0xEB, 0x05, 0, 0x31, 0x03, 0x02, 0, 0x31},
        {"CMP equal", 0xC9, 0x42, 0, 0x30, 0x42, 0x42, 0, 0x33},
        {"ARR binary", 0x6B, 0xFF, 0, 0x31, 0xFF, 0xFF, 0, 0xB1},
        {"ARR decimal", 0x6B, 0xFF, 0, 0x38, 0xFF, 0xD5, 0, 0x39},
        {"ANE ORs A with $EF", 0x8B, 0x00, 0xFF, 0x30, 0xFF, 0xEF, 0xFF, 0xB0},
        {"ANE takes bit 4 from A", 0x8B, 0x10, 0xFF, 0x30, 0xFF, 0xFF, 0xFF, 0xB0},
        {"LXA ORs A with $EE", 0xAB, 0x00, 0x12, 0x30, 0xFF, 0xEE, 0xEE, 0xB0},
        {"AXS", 0xCB, 0xF0, 0x0F, 0x30, 0x01, 0xF0, 0xFF, 0xB0},
        {"ANC", 0x0B, 0xFF, 0, 0x30, 0x80, 0x80, 0, 0xB1},
        {"ALR", 0x4B, 0xFF, 0, 0x30, 0x03, 0x01, 0, 0x31},
    };
    for (const Case& c : cases) {
        TestCpu cpu;
        cpu.load(0x1000, {c.opcode, c.operand});
        cpu.a = c.a;
        cpu.x = c.x;
        cpu.p = c.p;
        cpu.startAt(0x1000);
        // Decimal mode costs no extra cycle, so the count is the same for the whole table.
        EXPECT_EQ(cpu.step(), 2u) << c.name;
        EXPECT_EQ(cpu.a, c.outA) << c.name;
        EXPECT_EQ(cpu.x, c.outX) << c.name;
        EXPECT_EQ(cpu.p, c.outP) << c.name;
    }
}

TEST(CpuAlu, ReadModifyWriteOperationsGiveDocumentedResults) {
    struct Case {
        const char* name;
        uint8_t opcode, a, p, value; // zero-page operand $44 holds value
        uint8_t outA, outP, outValue;
    };
    // The memory step comes first and its result and carry feed the step on A. RRA rotates 0x02
    // with carry set to 0x81 and shifts out a 0, so A becomes 0x10 + 0x81 + 0 = 0x91 with carry
    // clear. ISC raises 0x0F to 0x10 and subtracts that: 0x20 - 0x10 = 0x10.
    const Case cases[] = {
        {"ROR", 0x66, 0x00, 0x31, 0x01, 0x00, 0xB1, 0x80},
        {"SLO", 0x07, 0x01, 0x30, 0x81, 0x03, 0x31, 0x02},
        {"RLA", 0x27, 0xFF, 0x31, 0x81, 0x03, 0x31, 0x03},
        {"SRE", 0x47, 0xFF, 0x30, 0x81, 0xBF, 0xB1, 0x40},
        {"RRA adds with the rotated-out carry", 0x67, 0x10, 0x31, 0x02, 0x91, 0xB0, 0x81},
        {"DCP", 0xC7, 0x42, 0x30, 0x43, 0x42, 0x33, 0x42},
        {"ISC", 0xE7, 0x20, 0x31, 0x0F, 0x10, 0x31, 0x10},
    };
    for (const Case& c : cases) {
        TestCpu cpu;
        cpu.load(0x1000, {c.opcode, 0x44});
        cpu.mem[0x44] = c.value;
        cpu.a = c.a;
        cpu.p = c.p;
        cpu.startAt(0x1000);
        EXPECT_EQ(cpu.step(), 5u) << c.name;
        EXPECT_EQ(cpu.a, c.outA) << c.name;
        EXPECT_EQ(cpu.p, c.outP) << c.name;
        EXPECT_EQ(cpu.mem[0x44], c.outValue) << c.name;
    }
}

// SHA, SHY, SHX and TAS AND the register with the high byte of the
// unindexed base + 1, and a page crossing makes that value the target's high
// byte; RDY holding the fix-up read before the write drops the AND.
TEST(CpuUnstableStores, ValueAndTargetWithAndWithoutADmaStall) {
    struct Case {
        const char* name;
        std::vector<uint8_t> program; // at $1000; a zero-page pointer at $80
        uint8_t a, x, y;
        bool stallFixUp;
        BusAccess store;
    };
    // For a crossing, $12F0 + $20 gives $1310, and the value is ANDed with $12 + 1 = $13. When
    // stalled, that AND is gone: A 0xF7 and X 0x7F give 0x77, which is stored and, because the
    // page was crossed, also becomes the target's high byte, $7710. In page only the value
    // changes, 0x33 instead of 0x13, and the target stays $1220.
    const Case cases[] = {
        {"SHA abs,Y crossing", {0x9F, 0xF0, 0x12}, 0xFF, 0xFF, 0x20, false, {true, 0x1310, 0x13}},
        {"SHA abs,Y in page", {0x9F, 0x00, 0x12}, 0xF3, 0x3F, 0x20, false, {true, 0x1220, 0x13}},
        {"SHA (zp),Y crossing", {0x93, 0x80}, 0xFF, 0xFF, 0x20, false, {true, 0x1310, 0x13}},
        {"SHY abs,X crossing", {0x9C, 0xF0, 0x12}, 0x00, 0x20, 0xFF, false, {true, 0x1310, 0x13}},
        {"SHY abs,X in page", {0x9C, 0x00, 0x12}, 0x00, 0x20, 0xFF, false, {true, 0x1220, 0x13}},
        {"SHX abs,Y crossing", {0x9E, 0xF0, 0x12}, 0x00, 0xFF, 0x20, false, {true, 0x1310, 0x13}},
        {"TAS abs,Y crossing", {0x9B, 0xF0, 0x12}, 0xFF, 0xFF, 0x20, false, {true, 0x1310, 0x13}},
        {"SHA abs,Y crossing, stalled",
         {0x9F, 0xF0, 0x12},
         0xF7,
         0x7F,
         0x20,
         true,
         {true, 0x7710, 0x77}},
        {"SHA abs,Y in page, stalled",
         {0x9F, 0x00, 0x12},
         0xF3,
         0x3F,
         0x20,
         true,
         {true, 0x1220, 0x33}},
        {"SHA (zp),Y crossing, stalled",
         {0x93, 0x80},
         0xFF,
         0xFF,
         0x20,
         true,
         {true, 0xFF10, 0xFF}},
        {"SHY abs,X crossing, stalled",
         {0x9C, 0xF0, 0x12},
         0x00,
         0x20,
         0xFF,
         true,
         {true, 0xFF10, 0xFF}},
        {"SHX abs,Y in page, stalled",
         {0x9E, 0x00, 0x12},
         0x00,
         0x5A,
         0x20,
         true,
         {true, 0x1220, 0x5A}},
        {"TAS abs,Y crossing, stalled",
         {0x9B, 0xF0, 0x12},
         0xFF,
         0x0F,
         0x20,
         true,
         {true, 0x0F10, 0x0F}},
    };
    for (const Case& c : cases) {
        TestCpu cpu;
        uint16_t at = 0x1000;
        for (uint8_t b : c.program)
            cpu.mem[at++] = b;
        // The pointer to $12F0 for the (zp),Y rows; the absolute rows do not use it.
        cpu.load(0x0080, {0xF0, 0x12});
        cpu.a = c.a;
        cpu.x = c.x;
        cpu.y = c.y;
        cpu.startAt(0x1000);
        bool stalled = false;
        do {
            // These are the steps that read at the address before its high byte is put right; only
            // a stall there affects the store.
            const bool fixUp = cpu.microOp == MicroOp::AbsFixX || cpu.microOp == MicroOp::AbsFixY ||
                               cpu.microOp == MicroOp::IndYFix;
            // A held step leaves microOp as it was, so without the stalled flag RDY would stay low
            // on this step and the loop would never end.
            cpu.rdyLow = c.stallFixUp && fixUp && !stalled; // held for one cycle
            stalled = stalled || cpu.rdyLow;
            cpu.cycle();
        } while (cpu.microOp != MicroOp::Fetch);
        // Proves that the stall really met a fix-up step, or that none was asked for; otherwise a
        // stalled row would test nothing special.
        EXPECT_EQ(stalled, c.stallFixUp) << c.name;
        EXPECT_EQ(cpu.log.back(), c.store) << c.name;
    }
}

TEST(CpuUnstableStores, LasAndsMemoryIntoTheStackPointer) {
    TestCpu cpu;
    cpu.load(0x1000, {0xBB, 0x00, 0x12}); // LAS $1200,Y
    cpu.mem[0x1205] = 0x3C;
    cpu.y = 0x05;
    cpu.s = 0xF0;
    cpu.startAt(0x1000);
    // $1200 + 5 stays in the page, so there is no extra cycle. 0x3C & 0xF0 = 0x30 goes to S, A and
    // X alike, and being neither zero nor negative it leaves N and Z clear.
    EXPECT_EQ(cpu.step(), 4u);
    EXPECT_EQ(cpu.s, 0x30);
    EXPECT_EQ(cpu.a, 0x30);
    EXPECT_EQ(cpu.x, 0x30);
    EXPECT_EQ(cpu.p, 0x30);
}

TEST(CpuUnstableStores, TasSetsStackPointerToAAndX) {
    TestCpu cpu;
    cpu.load(0x1000, {0x9B, 0x00, 0x12}); // TAS $1200,Y
    cpu.a = 0xF3;
    cpu.x = 0x3F;
    cpu.startAt(0x1000);
    cpu.step();
    // S takes A & X = 0x33 whole, while the byte stored is also ANDed with $12 + 1: 0x33 & 0x13 =
    // 0x13.
    EXPECT_EQ(cpu.s, 0x33);
    EXPECT_EQ(cpu.log.back(), (BusAccess{true, 0x1200, 0x13}));
}

TEST(CpuStack, StatusBitFourAndBitFiveRules) {
    TestCpu cpu;
    cpu.load(0x1000, {0x08, 0x28}); // PHP, PLP
    cpu.p = 0xC3;
    cpu.startAt(0x1000);
    cpu.step();
    // PHP pushes P with bits 4 and 5 set, 0xC3 as 0xF3. The CPU's own P gains only bit 4 on the
    // way and reads 0xD3.
    EXPECT_EQ(cpu.stackByte(1), 0xF3);
    EXPECT_EQ(cpu.p, 0xD3);
    // S started at 0xFF, so this replaces the byte PHP has just pushed. PLP then pulls 0x00, and
    // bit 5 comes out set all the same.
    cpu.mem[0x01FF] = 0x00;
    cpu.step();
    EXPECT_EQ(cpu.p, 0x20);
}

TEST(CpuStack, PushAtZeroWrapsToTopOfPage) {
    TestCpu cpu;
    cpu.load(0x1000, {0x48}); // PHA
    cpu.a = 0x77;
    cpu.s = 0x00;
    cpu.startAt(0x1000);
    cpu.step();
    // The byte is stored at the old S, before S counts down from 0x00 to 0xFF; the wrap stays
    // inside page 1.
    EXPECT_EQ(cpu.mem[0x0100], 0x77);
    EXPECT_EQ(cpu.s, 0xFF);
    // The two entries are the opcode fetch and the dummy read after it; the push itself goes
    // straight to ram.
    EXPECT_TRUE(cpu.log.size() == 2 && !cpu.log[1].write); // the stack bypasses the bus
}

TEST(CpuControl, BrkPushesReturnAddressAndStatusWithBitFour) {
    TestCpu cpu;
    cpu.load(0x1000, {0x00, 0xFF});
    cpu.setVector(0xFFFE, 0x2000);
    cpu.p = 0x20;
    cpu.startAt(0x1000);
    EXPECT_EQ(cpu.step(), 7u);
    EXPECT_EQ(cpu.pc, 0x2000);
    EXPECT_EQ(cpu.stackByte(3), 0x10);
    EXPECT_EQ(cpu.stackByte(2), 0x02);
    EXPECT_EQ(cpu.stackByte(1), 0x30);
    EXPECT_EQ(cpu.p, 0x34);
}

TEST(CpuControl, JsrAndRtsReturnAfterTheCall) {
    TestCpu cpu;
    cpu.load(0x1000, {0x20, 0x00, 0x30}); // JSR $3000
    cpu.load(0x3000, {0x60});             // RTS
    cpu.startAt(0x1000);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3000);
    // JSR pushes the address of its own last byte, $1002, not that of the next instruction. RTS
    // adds the one, so the two must change together.
    EXPECT_EQ(cpu.stackByte(1), 0x02);
    EXPECT_EQ(cpu.stackByte(2), 0x10);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x1003);
    EXPECT_EQ(cpu.s, 0xFF);
}

TEST(CpuKil, DriveStyleJamMakesKilATwoCycleNop) {
    struct Drive : TestCpu {
        // Stands in for a CPU that goes on after a KIL. The override moves pc past the opcode
        // itself, and step() returns because the engine comes back to Fetch after it.
        void jam() override { pc += 1; }
    } cpu;
    cpu.load(0x1000, {0x02});
    cpu.startAt(0x1000);
    EXPECT_EQ(cpu.step(), 2u);
    EXPECT_EQ(cpu.pc, 0x1001);
}
