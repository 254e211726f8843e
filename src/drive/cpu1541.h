// CPU1541: the drive's 6502 with its memory map, two VIAs, serial bus and traps.
#pragma once
#include "cpu/cpu6510.h"

class CPU1541 : public CPU6510 {
public:
    CPU1541();
    void disassembleTrap() override;
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    void cycle() override;
    void reset() override;
    void jam() override;

    void requestReset();
    void atnChanged();
    void wakeOnAtn();

    bool driveIdle = false;       // the drive sleeps in its idle trap
    uint8_t driveBusLevels = 0xFF; // bit 4 ATN ack, 6 CLK, 7 DATA; 1 = released
};

extern CPU1541 cpu1541;
