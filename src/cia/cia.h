// CCIA: the 6526 engine; CCIA1 (keyboard, joysticks, IRQ) and CCIA2 (VIC bank,
// serial bus, NMI) add their ports and interrupt outputs.
#pragma once
#include <cstdint>

class CCIA {
public:
    virtual ~CCIA() = default;
    virtual void reset();
    void clock();
    void tickTimeOfDay();
    virtual uint8_t readRegister(uint16_t reg);
    virtual void writeRegister(uint16_t reg, uint8_t value);
};

class CCIA1 : public CCIA {};

class CCIA2 : public CCIA1 {
public:
    uint8_t c64BusLevels = 0xFF; // bit 4 ATN, 6 CLK, 7 DATA; 1 = released
};

extern CCIA1 cia1;
extern CCIA2 cia2;
