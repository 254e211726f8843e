#include "sound/sid.h"

// Placeholder until the SID lands.
void CSID::reset() {}
uint8_t CSID::readRegister(uint16_t) { return 0; }
void CSID::writeRegister(uint16_t, uint8_t) {}
