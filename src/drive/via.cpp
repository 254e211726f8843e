#include "drive/via.h"

void ViaRegisters::resetRegisters() {
    ora = ddra = orb = ddrb = 0;
    acr = pcr = ifr = ier = 0;
    timerAcr = acrNext = 0;
    pending &= uint8_t(~kLoadAcr);
    t1Armed = t2Armed = false;
    t1Output = true;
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
    case 13: return interruptActive() ? uint8_t(ifr | VIA_IRQ) : ifr;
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
    case 5: // the high byte starts timer 1 from its latch, one cycle later
        t1Latch = uint16_t((t1Latch & 0x00FF) | value << 8);
        ifr &= uint8_t(~VIA_IFR_T1);
        pending |= kLoadT1;
        t1Armed = true;
        if (acr & VIA_ACR_T1_PB7) t1Output = false;
        break;
    case 7: // a new high latch also acknowledges timer 1
        t1Latch = uint16_t((t1Latch & 0x00FF) | value << 8);
        ifr &= uint8_t(~VIA_IFR_T1);
        break;
    case 8: t2Latch = uint16_t((t2Latch & 0xFF00) | value); break;
    case 9: // the high byte starts timer 2 from its latch, one cycle later
        t2Latch = uint16_t((t2Latch & 0x00FF) | value << 8);
        ifr &= uint8_t(~VIA_IFR_T2);
        pending |= kLoadT2;
        t2Armed = true;
        break;
    case 10: sr = value; break;
    case 11: // the timers count in the new mode from the next cycle
        acr = acrNext = value;
        pending |= kLoadAcr;
        break;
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

bool ViaRegisters::setCa1(bool level, uint8_t portAPins) {
    const bool edge = level != ca1Level && level == ((pcr & VIA_PCR_CA1_RISING) != 0);
    ca1Level = level;
    if (!edge) return false;
    ifr |= VIA_IFR_CA1;
    if (acr & VIA_ACR_PA_LATCH) portALatch = portAPins;
    return true;
}

// Timer 1 over n cycles; the first of them may be a load.
uint8_t ViaRegisters::stepTimer1(uint64_t n) {
    uint8_t raised = 0;
    while (n != 0) {
        if (pending & kLoadT1) {
            pending &= uint8_t(~kLoadT1);
            t1Counter = t1Latch;
            --n;
            continue;
        }
        if (n <= t1Counter) {
            t1Counter = uint16_t(t1Counter - n);
            n = 0;
            break;
        }
        // Down to 0, then the step to $FFFF: the underflow.
        n -= uint64_t(t1Counter) + 1;
        t1Counter = 0xFFFF;
        pending |= kLoadT1;
        if ((timerAcr & VIA_ACR_T1_FREE) || t1Armed) {
            raised |= VIA_IFR_T1;
            t1Output = (timerAcr & VIA_ACR_T1_FREE) ? !t1Output : true;
            if (!(timerAcr & VIA_ACR_T1_FREE)) t1Armed = false;
        }
        // Whole periods of latch + 2 cycles from here on change nothing but
        // the output's phase in free-running mode.
        const uint64_t period = uint64_t(t1Latch) + 2;
        if (n >= period) {
            const uint64_t periods = n / period;
            n -= periods * period;
            if (timerAcr & VIA_ACR_T1_FREE) {
                raised |= VIA_IFR_T1;
                if (periods & 1) t1Output = !t1Output;
            }
        }
    }
    return raised;
}

uint8_t ViaRegisters::stepTimer2(uint64_t n) {
    if (pending & kLoadT2) {
        pending &= uint8_t(~kLoadT2);
        t2Counter = t2Latch;
        --n;
    }
    if (timerAcr & VIA_ACR_T2_PULSES) return 0;
    uint8_t raised = 0;
    if (n > t2Counter && t2Armed) {
        raised = VIA_IFR_T2;
        t2Armed = false;
    }
    t2Counter = uint16_t(t2Counter - n);
    return raised;
}

uint8_t ViaRegisters::stepOneCycle() {
    uint8_t raised = 0;
    if (pending & kLoadT1) {
        pending &= uint8_t(~kLoadT1);
        t1Counter = t1Latch;
    } else if (t1Counter == 0) {
        t1Counter = 0xFFFF;
        pending |= kLoadT1;
        if (timerAcr & VIA_ACR_T1_FREE) {
            raised = VIA_IFR_T1;
            t1Output = !t1Output;
        } else if (t1Armed) {
            raised = VIA_IFR_T1;
            t1Output = true;
            t1Armed = false;
        }
    } else {
        --t1Counter;
    }
    if (pending & kLoadT2) {
        pending &= uint8_t(~kLoadT2);
        t2Counter = t2Latch;
    } else if (!(timerAcr & VIA_ACR_T2_PULSES)) {
        if (t2Counter == 0 && t2Armed) {
            raised |= VIA_IFR_T2;
            t2Armed = false;
        }
        --t2Counter;
    }
    if (pending & kLoadAcr) {
        pending &= uint8_t(~kLoadAcr);
        timerAcr = acrNext;
    }
    ifr |= raised;
    return raised;
}

uint8_t ViaRegisters::advanceTimers(uint64_t n) {
    if (n == 0) return 0;
    uint8_t raised = 0;
    if (pending & kLoadAcr) {
        // The first cycle still counts in the old mode.
        raised |= stepTimer1(1);
        raised |= stepTimer2(1);
        pending &= uint8_t(~kLoadAcr);
        timerAcr = acrNext;
        --n;
    }
    raised |= stepTimer1(n);
    raised |= stepTimer2(n);
    ifr |= raised;
    return raised;
}
