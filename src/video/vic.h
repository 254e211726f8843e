// CVIC: the VIC-II register file, interrupt latch, bank and memory fetch.
#pragma once
#include <cstdint>

class CVIC {
public:
    void reset();
    uint8_t readRegister(uint16_t reg);
    void writeRegister(uint16_t reg, uint8_t value);
    void setBank(uint16_t bank);
    uint8_t fetch(uint16_t address);

    bool baLow = false;
    uint16_t rasterLine = 0;
    uint8_t rc = 0;
};

extern CVIC vic;
