#include "drive/cpu1541.h"

// Placeholder until the drive lands: a drive that is always asleep.
CPU1541::CPU1541() = default;
void CPU1541::disassembleTrap() { CPU6510::disassembleTrap(); }
uint8_t CPU1541::read(uint16_t) { return 0; }
void CPU1541::write(uint16_t, uint8_t) {}
void CPU1541::cycle() {}
void CPU1541::reset() { baseReset(); }
void CPU1541::jam() { pc += 1; }
void CPU1541::requestReset() { driveIdle = true; }
void CPU1541::atnChanged() {}
void CPU1541::wakeOnAtn() {}
