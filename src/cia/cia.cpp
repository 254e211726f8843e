#include "cia/cia.h"

// Placeholder until the CIAs land.
void CCIA::reset() {}
void CCIA::clock() {}
void CCIA::tickTimeOfDay() {}
uint8_t CCIA::readRegister(uint16_t) { return 0xFF; }
void CCIA::writeRegister(uint16_t, uint8_t) {}
