/*
 * Sets up the processor core and does its binary and decimal arithmetic. The constructor copies
 * the microcode into the instance, and cycle() runs one micro-operation through the virtual bus
 * calls, so a subclass's overrides take effect. On its own the base has no memory: reads give 0
 * and writes vanish. baseReset() clears the memory pointers and leaves pc alone, so a subclass's
 * reset must set both afterwards.
 */
#include "cpu/cpu6510.h"
#include "cpu/microops.h"

#include <cstring>

CPU6510::CPU6510() {
    std::memcpy(microcode, kMicrocode, sizeof microcode);
    fillDisasmTable(disasmTable);
    baseReset();
}

void CPU6510::disassembleTrap() {
    std::strcpy(disasmText, "KIL - EXTENSION");
    disasmAddr = uint16_t(disasmAddr + 1);
}
uint8_t CPU6510::read(uint16_t) {
    return 0;
}
void CPU6510::write(uint16_t, uint8_t) {}
void CPU6510::reset() {
    baseReset();
}
// KIL stops the processor: no further fetch until reset.
void CPU6510::jam() {
    microOp = MicroOp::Halted;
}
bool CPU6510::isStalled() {
    return false;
}
void CPU6510::cycle() {
    execute<VirtualBus>();
}

// The high byte is read first, which matters where reads have side effects; $FFFF takes its high
// byte from $0000.
uint16_t CPU6510::readWord(uint16_t address) {
    const uint8_t high = read(uint16_t(address + 1));
    const uint8_t low = read(address);
    return uint16_t(high << 8 | low);
}

void CPU6510::adc(uint8_t value) {
    const unsigned carry = p & FLAG_C;
    if (!(p & FLAG_D)) {
        const unsigned sum = a + value + carry;
        setFlag(FLAG_C, sum > 0xFF);
        setFlag(FLAG_V, !((a ^ value) & 0x80) && ((a ^ sum) & 0x80));
        a = uint8_t(sum);
        setNZ(a);
        return;
    }
    // Decimal mode: each nybble is corrected by +6; N and V are taken from
    // the high nybble before its correction, Z from the binary sum.
    unsigned lo = (a & 0x0F) + (value & 0x0F) + carry;
    // Example: $58 + $46 without carry gives lo 14, corrected to 20, and hi 10, corrected to 16,
    // so a becomes $04 with C set (58 + 46 = 104).
    if (lo > 9) lo += 6;
    unsigned hi = (a >> 4) + (value >> 4);
    if (lo > 0x0F) ++hi;
    setFlag(FLAG_Z, ((a + value + carry) & 0xFF) == 0);
    setFlag(FLAG_N, hi & 0x08);
    setFlag(FLAG_V, ((a ^ (hi << 4)) & 0x80) && !((a ^ value) & 0x80));
    if (hi > 9) hi += 6;
    setFlag(FLAG_C, hi > 0x0F);
    a = uint8_t((lo & 0x0F) | ((hi << 4) & 0xF0));
}

void CPU6510::sbc(uint8_t value) {
    const int borrow = (p & FLAG_C) ? 0 : 1;
    const uint16_t d = uint16_t(a - value - borrow);
    const uint8_t before = a;
    // A borrow wraps the 16-bit difference to $FF00 or above, so a value below $100 means none
    // occurred.
    setFlag(FLAG_C, d < 0x100);
    setFlag(FLAG_V, (a ^ d) & (a ^ value) & 0x80);
    a = uint8_t(d);
    setNZ(a); // decimal mode too: the flags follow the binary difference
    if (!(p & FLAG_D)) return;
    int lo = (before & 0x0F) - (value & 0x0F) - borrow;
    int hi = (before >> 4) - (value >> 4);
    // Bit 4 is set exactly when the nybble went negative. Example: $42 - $17 with C set gives lo
    // -5, corrected to -11, whose low nybble is 5, and hi 3 - 1 = 2: $25.
    if (lo & 0x10) {
        lo -= 6;
        --hi;
    }
    if (hi & 0x10) hi -= 6;
    a = uint8_t((lo & 0x0F) | ((hi << 4) & 0xF0));
}

void CPU6510::baseReset() {
    ram = nullptr;
    rom = nullptr;
    microOp = MicroOp::Fetch;
    microIndex = 0;
    opcode = 0;
    dataLatch = 0;
    addressLatch = 0;
    cycles = 0;
    stallCycle = branchOperandCycle = 0;
    nmiPending = false;
    s = 0xFF;
    p = 0x30;
    a = x = y = 0;
}
