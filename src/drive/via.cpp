#include "drive/via.h"

void ViaRegisters::resetRegisters() {
    ora = ddra = orb = ddrb = 0;
    acr = pcr = ifr = ier = 0;
}

uint8_t ViaRegisters::readRegister(uint8_t reg) {
    switch (reg) {
    case 2: return ddrb;
    case 3: return ddra;
    case 4: // reading the counter's low byte acknowledges timer 1
        ifr &= uint8_t(~VIA_IFR_T1);
        return uint8_t(t1Counter);
    case 5: return uint8_t(t1Counter >> 8);
    case 6: return uint8_t(t1Latch);
    case 7: return uint8_t(t1Latch >> 8);
    case 8: // likewise for timer 2
        ifr &= uint8_t(~VIA_IFR_T2);
        return uint8_t(t2Counter);
    case 9: return uint8_t(t2Counter >> 8);
    case 10: return sr;
    case 11: return acr;
    case 12: return pcr;
    case 13: return (ifr & ier) ? uint8_t(ifr | VIA_IRQ) : ifr;
    case 14: return uint8_t(ier | 0x80);
    default: return 0xFF;
    }
}

void ViaRegisters::writeRegister(uint8_t reg, uint8_t value) {
    switch (reg) {
    case 0: orb = value; break;
    case 1:
    case 15: ora = value; break;
    case 2: ddrb = value; break;
    case 3: ddra = value; break;
    case 4:
    case 6: t1Latch = uint16_t((t1Latch & 0xFF00) | value); break;
    case 5: // the high byte starts timer 1 from its latch
        t1Latch = uint16_t((t1Latch & 0x00FF) | value << 8);
        ifr &= uint8_t(~VIA_IFR_T1);
        t1Counter = t1Latch;
        break;
    case 7: t1Latch = uint16_t((t1Latch & 0x00FF) | value << 8); break;
    case 8: t2Latch = uint16_t((t2Latch & 0xFF00) | value); break;
    case 9: // the high byte starts timer 2 from its latch
        t2Latch = uint16_t((t2Latch & 0x00FF) | value << 8);
        ifr &= uint8_t(~VIA_IFR_T2);
        t2Counter = t2Latch;
        break;
    case 10: sr = value; break;
    case 11: acr = value; break;
    case 12: pcr = value; break;
    case 13: ifr &= uint8_t(~value); break; // writing 1 clears a flag
    case 14: // bit 7 selects whether the other set bits enable or disable
        if (value & 0x80)
            ier |= uint8_t(value & 0x7F);
        else
            ier &= uint8_t(~value);
        break;
    default: break;
    }
}
