#include "cpu/cpuc64.h"
#include "core/memory.h"
#include "video/vic.h"

CPUC64::CPUC64() = default;

void CPUC64::cycle() { CPU6510::cycle(); }

void CPUC64::reset() {
    baseReset();
    ram = c64Ram;
    write(0x0000, 0x2F);
    write(0x0001, 0xF7);
    pc = readWord(0xFFFC);
    irqVic = irqCia = nmiLine = nmiPending = false;
    prevIFlag = 0;
    irqCycle = nmiCycle = 0;
}

bool CPUC64::isStalled() { return vic.baLow; }
uint8_t CPUC64::irqMaskForPoll() { return p & FLAG_I ? 1 : 0; }
void CPUC64::setIrqCia() { irqCia = true; }
void CPUC64::clearIrqCia() { irqCia = false; }
void CPUC64::setIrqVic() { irqVic = true; }
void CPUC64::clearIrqVic() { irqVic = false; }
void CPUC64::setNmi() { nmiLine = true; }
void CPUC64::clearNmi() { nmiLine = false; }
