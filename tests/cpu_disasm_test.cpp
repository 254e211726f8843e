/*
 * Checks the disassembler's text and lengths, and holds them against the engine. A test sets
 * disasmAddr and calls the formatter that disasmTable has for the opcode; the formatter leaves its
 * text in disasmText and moves disasmAddr past the instruction. The last test also runs the
 * opcodes and compares that length with the way pc went.
 */
#include "cpu_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Formats the instruction at `at`; returns its text and length.
std::pair<std::string, int> disassemble(CPU6510& cpu, uint16_t at) {
    cpu.disasmAddr = at;
    cpu.disasmTable[cpu.read(at)](cpu);
    // The cast keeps the length right when disasmAddr wraps past $FFFF.
    return {cpu.disasmText, uint16_t(cpu.disasmAddr - at)};
}

} // namespace

TEST(CpuDisassembler, FormatsOperandsAndLengths) {
    struct Case {
        uint16_t at;
        std::vector<uint8_t> bytes;
        const char* text;
        int length;
    };
    // Branch targets count from the next instruction and wrap at 16 bits: $1002 - 128 = $0F82, and
    // $FFF2 + $10 = $0002.
    const Case cases[] = {
        {0x1000, {0x20, 0x00, 0xC0}, "JSR $C000", 3},
        {0x1000, {0xD0, 0xFE}, "BNE $1000", 2},
        {0x1000, {0x10, 0x80}, "BPL $0F82", 2},
        {0xFFF0, {0xF0, 0x10}, "BEQ $0002", 2},
        {0x1000, {0x6C, 0xFF, 0x10}, "JMP ($10FF)", 3},
        {0x1000, {0xB1, 0x0A}, "LDA ($0A),Y", 2},
        {0x1000, {0x81, 0xFB}, "STA ($FB,X)", 2},
        {0x1000, {0xA9, 0x7f}, "LDA #$7F", 2},
        {0x1000, {0xBE, 0x34, 0x12}, "LDX $1234,Y", 3},
        {0x1000, {0x96, 0x12}, "STX $12,Y", 2},
        {0x1000, {0x0A}, "ASL", 1},
        {0x1000, {0x02}, "KIL", 1},
        {0x1000, {0x9F, 0x00, 0x20}, "AHX $2000,Y", 3},
        {0x1000, {0xF2, 0x01}, "KIL - EXTENSION", 1},
    };
    for (const Case& c : cases) {
        TestCpu cpu;
        uint16_t at = c.at;
        for (uint8_t b : c.bytes)
            cpu.mem[at++] = b;
        EXPECT_EQ(disassemble(cpu, c.at), std::make_pair(std::string(c.text), c.length));
    }
}

TEST(CpuDisassembler, ReadsWordOperandHighByteFirstThroughTheMemoryMap) {
    TestCpu cpu;
    cpu.load(0x1000, {0xAD, 0x20, 0xD0});
    cpu.log.clear();
    cpu.disasmAddr = 0x1000;
    // Calling the formatter directly keeps the opcode read of disassemble() out of the log.
    cpu.disasmTable[0xAD](cpu);
    const std::vector<BusAccess> expected = {{false, 0x1002, 0xD0}, {false, 0x1001, 0x20}};
    EXPECT_EQ(cpu.log, expected);
}

TEST(CpuDisassembler, TrapFormatterIsTheVirtualOperation) {
    struct DriveLike : TestCpu {
        void disassembleTrap() override {
            CPU6510::disassembleTrap();
            disasmAddr += 1; // the trap number byte
        }
    } cpu;
    cpu.load(0x0500, {0xF2, 0x03});
    EXPECT_EQ(disassemble(cpu, 0x0500), std::make_pair(std::string("KIL - EXTENSION"), 2));
}

// The disassembler's lengths and the engine's operand fetches describe the
// same instruction set.
TEST(CpuDisassembler, LengthMatchesProgramCounterAdvance) {
    for (int op = 0; op < 256; ++op) {
        // These load pc with a new address, so its advance says nothing about their length.
        const bool controlFlow =
            op == 0x00 || op == 0x20 || op == 0x40 || op == 0x60 || op == 0x4C || op == 0x6C;
        if (controlFlow || CPU6510().microcode[op][0] == MicroOp::Kil || op == 0xF2) continue;
        TestCpu cpu;
        cpu.load(0x1000, {uint8_t(op), 0x10, 0x12});
        // Branches with bit 5 set in the opcode are taken on a set flag, so they get N, V, Z and C
        // clear; the others get all four set.
        cpu.p = (op & 0x20) ? 0x30 : 0xF3; // branches not taken
        const int length = disassemble(cpu, 0x1000).second;
        cpu.startAt(0x1000);
        cpu.step();
        EXPECT_EQ(cpu.pc - 0x1000, length) << "opcode " << op << " " << cpu.disasmText;
    }
}
