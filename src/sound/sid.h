// CSID: three-voice SID synthesis, computed once per frame.
#pragma once
#include <cstdint>

class CSID {
public:
    void reset();
    uint8_t readRegister(uint16_t reg);
    void writeRegister(uint16_t reg, uint8_t value);

    uint8_t volume = 0;
    uint8_t volumeByLine[312] = {};
};

extern CSID sid;
