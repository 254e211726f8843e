#include "cpu/cpu6510.h"

#include <cstring>

// Placeholder engine until the microcode lands.
CPU6510::CPU6510() {
    std::memset(microcode, MICRO_FETCH, sizeof microcode);
    for (auto& f : disasmTable) f = [](CPU6510& cpu) { cpu.disassembleTrap(); };
    baseReset();
}

void CPU6510::disassembleTrap() {
    std::strcpy(disasmText, "KIL - EXTENSION");
    disasmAddr += 1;
}
uint8_t CPU6510::read(uint16_t) { return 0; }
void CPU6510::write(uint16_t, uint8_t) {}
void CPU6510::cycle() { ++cycles; }
void CPU6510::reset() { baseReset(); }
void CPU6510::jam() { reset(); }
bool CPU6510::isStalled() { return false; }

uint16_t CPU6510::readWord(uint16_t address) {
    uint8_t high = read(uint16_t(address + 1));
    uint8_t low = read(address);
    return uint16_t(high << 8 | low);
}
void CPU6510::adc(uint8_t) {}
void CPU6510::sbc(uint8_t) {}

void CPU6510::baseReset() {
    ram = nullptr;
    rom = nullptr;
    microOp = MICRO_FETCH;
    microIndex = 0;
    opcode = 0;
    dataLatch = 0;
    addressLatch = 0;
    cycles = 0;
    s = 0xFF;
    p = 0x30;
    a = x = y = 0;
}
