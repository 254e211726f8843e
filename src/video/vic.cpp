#include "video/display.h"
#include "video/vic.h"

// Placeholder until the VIC lands.
void CVIC::reset() {}
uint8_t CVIC::readRegister(uint16_t) { return 0xFF; }
void CVIC::writeRegister(uint16_t, uint8_t) {}
void CVIC::setBank(uint16_t) {}
uint8_t CVIC::fetch(uint16_t) { return 0; }

void CDisplay::vicCycle() {}
