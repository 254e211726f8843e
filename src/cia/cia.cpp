#include "cia/cia.h"

#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "input/keyboard.h"
#include "video/vic.h"

using namespace ciastage;

namespace {
// One BCD step of a seconds or minutes register; false when it passes 59.
bool advanceSixty(uint8_t& value) {
    uint8_t units = uint8_t((value & 0x0F) + 1);
    uint8_t tens = uint8_t(value >> 4);
    if (units > 9) {
        units = 0;
        ++tens;
    }
    if (tens > 5) return false;
    value = uint8_t(tens * 16 + units);
    return true;
}

// Hours count 00..11 in BCD and flip the PM flag (bit 7) when 11 passes.
uint8_t advanceHours(uint8_t hours) {
    const uint8_t pm = hours & 0x80;
    uint8_t units = uint8_t((hours & 0x0F) + 1);
    uint8_t tens = uint8_t((hours >> 4) & 1);
    if (units > 9) {
        units = 0;
        ++tens;
    }
    // Also catches an hour written past 19, which would otherwise carry into bit 5.
    if (tens * 16 + units > 0x11) return uint8_t(pm ^ 0x80);
    return uint8_t(tens * 16 | pm | units);
}
} // namespace

// ---------------------------------------------------------------- CCIA

void CCIA::reset() {
    endQuietRun();
    timerPipeline = 0;
    pipelineFeed = 0;
    icrReadThisCycle = false;
    icrFlags = 0;
    icrMask = 0;
    pbTimerEnable = 0;
    pbTimerLevels = 0;
    timerToggles = 0;
    cra = crb = 0;
    pra = prb = 0;
    portAOut = portBOut = 0xFF;
    ddra = ddrb = 0;
    timerALatch = 0xFFFF;
    timerACounter = 0;
    timerBLatch = 0xFFFF;
    timerBCounter = 0;
    interruptAsserted = false;
    cntLevel = true;
    todPrescaler = 0;
    alarmTenths = todTenths = alarmSeconds = todSeconds = 0;
    alarmMinutes = todMinutes = alarmHours = todHours = 0;
    // serialData survives a reset.
}

void CCIA::clockEvents() {
    uint32_t stages = timerPipeline;

    // Timer A.
    if (stages & A_RUN3) --timerACounter;
    const bool underflowA = timerACounter == 0 && (stages & A_RUN2);
    if (underflowA) {
        if ((stages | pipelineFeed) & A_ONESHOT) {
            cra &= uint8_t(~0x01);
            stages &= ~(A_RUN0 | A_RUN1 | A_RUN2);
            pipelineFeed &= ~A_RUN0;
        }
        const uint8_t inputB = crb & 0x61;
        if (inputB == 0x41 || (inputB == 0x61 && cntLevel)) stages |= B_RUN1;
        stages |= A_LOAD1;
    }
    if (stages & A_LOAD1) {
        timerACounter = timerALatch;
        stages &= ~A_RUN2; // the cycle after a reload never decrements
    }

    // Timer B.
    if (stages & B_RUN3) --timerBCounter;
    const bool underflowB = timerBCounter == 0 && (stages & B_RUN2);
    if (underflowB) {
        if ((stages | pipelineFeed) & B_ONESHOT) {
            crb &= uint8_t(~0x01);
            stages &= ~(B_RUN0 | B_RUN1 | B_RUN2);
            pipelineFeed &= ~B_RUN0;
        }
        stages |= B_LOAD1;
    }
    if (stages & B_LOAD1) {
        timerBCounter = timerBLatch;
        stages &= ~B_RUN2;
    }

    // Port B timer outputs.
    if (underflowA) {
        timerToggles ^= 0x40;
        if (cra & 0x02) {
            if (cra & 0x04) {
                pbTimerLevels = uint8_t((pbTimerLevels & ~0x40) | (timerToggles & 0x40));
            } else {
                pbTimerLevels |= 0x40;
                stages = (stages | PB6_PULSE0) & ~PB6_PULSE1;
            }
        }
    }
    if (underflowB) {
        timerToggles ^= 0x80;
        if (crb & 0x02) {
            if (crb & 0x04) {
                pbTimerLevels = uint8_t((pbTimerLevels & ~0x80) | (timerToggles & 0x80));
            } else {
                pbTimerLevels |= 0x80;
                stages = (stages | PB7_PULSE0) & ~PB7_PULSE1;
            }
        }
    }
    if (stages & PB6_PULSE1) pbTimerLevels &= uint8_t(~0x40);
    if (stages & PB7_PULSE1) pbTimerLevels &= uint8_t(~0x80);
    updatePortB();

    // Interrupt control: the output rises one clock after the source.
    if (stages & IRQ1) {
        interruptAsserted = true;
        assertInterrupt();
    }
    if (underflowA) icrFlags |= 0x01;
    if (underflowB && !icrReadThisCycle) icrFlags |= 0x02; // lost to a read in the cycle before
    if ((underflowA && (icrMask & 0x01)) || (underflowB && (icrMask & 0x02))) stages |= IRQ0;
    icrReadThisCycle = false;

    timerPipeline = ((stages & SHIFT_MASK) << 1) | pipelineFeed;
}

void CCIA::tickTimeOfDay() {
    if (todPrescaler != 0) {
        --todPrescaler;
        return;
    }
    // Every 5th tick of the 50 Hz frame clock at 50 Hz, every 6th at 60 Hz.
    todPrescaler = (cra & 0x80) ? 4 : 5;
    if (++todTenths > 9) {
        todTenths = 0;
        if (!advanceSixty(todSeconds)) {
            todSeconds = 0;
            if (!advanceSixty(todMinutes)) {
                todMinutes = 0;
                todHours = advanceHours(todHours);
            }
        }
    }
    checkAlarm();
}

void CCIA::checkAlarm() {
    if (todTenths != alarmTenths || todSeconds != alarmSeconds || todMinutes != alarmMinutes ||
        todHours != alarmHours)
        return;
    icrFlags |= 0x04;
    if (icrMask & 0x04) {
        interruptAsserted = true;
        assertInterrupt();
        icrFlags |= 0x80;
    }
}

uint8_t CCIA::readRegister(uint16_t reg) {
    switch (reg) {
    case 2: return ddra;
    case 3: return ddrb;
    case 4: return uint8_t(timerACounter);
    case 5: return uint8_t(timerACounter >> 8);
    case 6: return uint8_t(timerBCounter);
    case 7: return uint8_t(timerBCounter >> 8);
    case 8: return todTenths;
    case 9: return todSeconds;
    case 10: return todMinutes;
    case 11: return todHours;
    case 12: return serialData;
    case 13: return readInterruptFlags();
    case 14: return cra & 0xEF; // the force-load strobe never reads back
    case 15: return crb & 0xEF;
    default: return 0;
    }
}

void CCIA::writeRegister(uint16_t reg, uint8_t value) {
    endQuietRun();
    const bool alarm = crb & 0x80;
    switch (reg) {
    case 4: writeTimerLow(timerALatch, timerACounter, A_LOAD2, value); break;
    case 5: writeTimerHigh(timerALatch, timerACounter, cra, A_LOAD2, A_LOAD0, value); break;
    case 6: writeTimerLow(timerBLatch, timerBCounter, B_LOAD2, value); break;
    case 7: writeTimerHigh(timerBLatch, timerBCounter, crb, B_LOAD2, B_LOAD0, value); break;
    case 8: (alarm ? alarmTenths : todTenths) = value & 0x0F; break;
    case 9: (alarm ? alarmSeconds : todSeconds) = value & 0x7F; break;
    case 10: (alarm ? alarmMinutes : todMinutes) = value & 0x7F; break;
    case 11: (alarm ? alarmHours : todHours) = value & 0x9F; break;
    case 12: serialData = value; break;
    case 13: writeInterruptMask(value); break;
    case 14: writeControlA(value); break;
    case 15: writeControlB(value); break;
    default: break;
    }
}

// A latch write in the cycle of a reload reaches the counter as well.
void CCIA::writeTimerLow(uint16_t& latch, uint16_t& counter, uint32_t reloadNow, uint8_t value) {
    latch = uint16_t((latch & 0xFF00) | value);
    if (timerPipeline & reloadNow) counter = uint16_t((counter & 0xFF00) | value);
}

void CCIA::writeTimerHigh(uint16_t& latch, uint16_t& counter, uint8_t control, uint32_t reloadNow,
                          uint32_t loadRequest, uint8_t value) {
    latch = uint16_t((latch & 0x00FF) | (value << 8));
    if (!(control & 0x01)) timerPipeline |= loadRequest; // a stopped timer loads its counter
    if (timerPipeline & reloadNow) counter = uint16_t((counter & 0x00FF) | (value << 8));
}

void CCIA::writeControlA(uint8_t value) {
    if ((value & 0x21) == 0x01) {
        timerPipeline |= A_RUN0 | A_RUN1;
        pipelineFeed |= A_RUN0;
    } else {
        timerPipeline &= ~(A_RUN0 | A_RUN1);
        pipelineFeed &= ~A_RUN0;
    }
    if (value & 0x08)
        pipelineFeed |= A_ONESHOT;
    else
        pipelineFeed &= ~A_ONESHOT;
    if (value & 0x10) timerPipeline |= A_LOAD0;
    if ((value & 0x01) && !(cra & 0x01)) timerToggles |= 0x40;
    if (value & 0x02) {
        pbTimerEnable |= 0x40;
        const bool level = (value & 0x04) ? (timerToggles & 0x40) : (timerPipeline & PB6_PULSE1);
        pbTimerLevels = uint8_t((pbTimerLevels & ~0x40) | (level ? 0x40 : 0));
    } else {
        pbTimerEnable &= uint8_t(~0x40);
    }
    cra = value;
    updatePortB();
}

void CCIA::writeControlB(uint8_t value) {
    if ((value & 0x61) == 0x01) {
        timerPipeline |= B_RUN0 | B_RUN1;
        pipelineFeed |= B_RUN0;
    } else {
        timerPipeline &= ~(B_RUN0 | B_RUN1);
        pipelineFeed &= ~B_RUN0;
    }
    if (value & 0x08)
        pipelineFeed |= B_ONESHOT;
    else
        pipelineFeed &= ~B_ONESHOT;
    if (value & 0x10) timerPipeline |= B_LOAD0;
    if ((value & 0x01) && !(crb & 0x01)) timerToggles |= 0x80;
    if (value & 0x02) {
        pbTimerEnable |= 0x80;
        const bool level = (value & 0x04) ? (timerToggles & 0x80) : (timerPipeline & PB7_PULSE1);
        pbTimerLevels = uint8_t((pbTimerLevels & ~0x80) | (level ? 0x80 : 0));
    } else {
        pbTimerEnable &= uint8_t(~0x80);
    }
    crb = value;
    updatePortB();
}

void CCIA::writeInterruptMask(uint8_t value) {
    if (value & 0x80)
        icrMask |= value & 0x1F;
    else
        icrMask &= uint8_t(~(value & 0x1F));
    // A source already pending raises the output two clocks later.
    if ((icrFlags & icrMask) && !interruptAsserted) timerPipeline |= IRQ0;
}

uint8_t CCIA::readInterruptFlags() {
    endQuietRun();
    uint8_t result = icrFlags;
    if (interruptAsserted) {
        releaseInterrupt();
        result |= 0x80;
        interruptAsserted = false;
    }
    timerPipeline &= ~(IRQ0 | IRQ1); // a rise still on its way is cancelled
    icrReadThisCycle = true;
    icrFlags = 0;
    return result;
}

// ---------------------------------------------------------------- CCIA1

void CCIA1::releaseInterrupt() {
    cpuC64.clearIrqCia();
}
void CCIA1::assertInterrupt() {
    cpuC64.setIrqCia();
}

void CCIA1::writeRegister(uint16_t reg, uint8_t value) {
    switch (reg) {
    case 0:
        pra = value;
        updatePortA();
        break;
    case 1:
        prb = value;
        updatePortB();
        break;
    case 2:
        ddra = value;
        updatePortA();
        break;
    case 3:
        ddrb = value;
        updatePortB();
        break;
    default: CCIA::writeRegister(reg, value); break;
    }
}

uint8_t CCIA1::readRegister(uint16_t reg) {
    switch (reg) {
    case 0: return readPortA();
    case 1: return readPortB();
    default: return CCIA::readRegister(reg);
    }
}

// A pressed key joins its port A line and its port B line: every row that
// port B drives low pulls down the columns of its pressed keys.
uint8_t CCIA1::readPortA() {
    uint8_t result = uint8_t(portAOut & ~theApp.joystickPort1.load(std::memory_order_relaxed));
    for (int row = 0; row < 8; ++row) {
        if (portBOut & (1 << row)) continue;
        for (int column = 0; column < 8; ++column)
            if (keyboard.keyMatrix[row * 8 + column].load(std::memory_order_relaxed) == 0)
                result &= uint8_t(~(1 << column));
    }
    return result;
}

// The same crossing seen from the other side: columns driven low by port A
// pull down the rows of their pressed keys.
uint8_t CCIA1::readPortB() {
    uint8_t result = uint8_t(portBOut & ~theApp.joystickPort2.load(std::memory_order_relaxed));
    for (int column = 0; column < 8; ++column) {
        if (portAOut & (1 << column)) continue;
        for (int row = 0; row < 8; ++row)
            if (keyboard.keyMatrix[row * 8 + column].load(std::memory_order_relaxed) == 0)
                result &= uint8_t(~(1 << row));
    }
    return result;
}

// ---------------------------------------------------------------- CCIA2

void CCIA2::releaseInterrupt() {
    cpuC64.clearNmi();
}
void CCIA2::assertInterrupt() {
    cpuC64.setNmi();
}

void CCIA2::reset() {
    CCIA::reset();
    c64BusLevels = 0; // the drive is not told of this ATN change
    vic.setBank(0);
}

// PA0/PA1 select the VIC's 16 KB bank, inverted.
void CCIA2::selectVicBank() {
    vic.setBank(uint16_t(~portAOut & 3));
}

void CCIA2::writeRegister(uint16_t reg, uint8_t value) {
    switch (reg) {
    case 0: {
        pra = value;
        updatePortA();
        selectVicBank();
        // PA3 ATN, PA4 CLK, PA5 DATA go to the bus through inverters.
        const uint8_t old = c64BusLevels;
        c64BusLevels = uint8_t(((pra & 0x08) ? 0 : 0x10) | ((pra & 0x10) ? 0 : 0x40) |
                               ((pra & 0x20) ? 0 : 0x80));
        if ((old ^ c64BusLevels) & 0x10) {
            cpu1541.atnChanged();
            if (old & 0x10) cpu1541.wakeOnAtn(); // ATN has just been pulled low
        }
        break;
    }
    case 2:
        ddra = value;
        updatePortA();
        selectVicBank();
        break;
    default: CCIA1::writeRegister(reg, value); break;
    }
}

uint8_t CCIA2::readRegister(uint16_t reg) {
    switch (reg) {
    case 0: return uint8_t((c64BusLevels & cpu1541.driveBusLevels) | (portAOut & 0x3F));
    case 1: return portBOut; // the user port reads as pulled-up inputs
    default: return CCIA::readRegister(reg);
    }
}
