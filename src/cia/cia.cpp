#include "cia/cia.h"

#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "input/keyboard.h"
#include "video/vic.h"

using namespace ciastage;

namespace {
// What a time-of-day register keeps of a write, in register order.
constexpr uint8_t kTodWriteMask[TOD_DIGITS] = {0x0F, 0x7F, 0x7F, 0x9F};
constexpr uint8_t kTodPm = 0x80;
// The prescaler's count of input ticks per tenth, by CRA bit 7.
constexpr uint8_t kTicksPerTenth50Hz = 5;
constexpr uint8_t kTicksPerTenth60Hz = 6;

// A digit counter carries when it holds exactly its last legal value;
// any other value counts on in binary within its width.
bool stepDigit(uint8_t& digit, uint8_t last, uint8_t widthMask) {
    if (digit == last) {
        digit = 0;
        return true;
    }
    digit = uint8_t((digit + 1) & widthMask);
    return false;
}

// Seconds or minutes: a 4-bit units digit carrying at 9 into a 3-bit tens
// digit carrying at 5.
bool stepSixty(uint8_t& value) {
    uint8_t units = value & 0x0F;
    uint8_t tens = uint8_t(value >> 4);
    bool carry = stepDigit(units, 9, 0x0F) && stepDigit(tens, 5, 0x07);
    value = uint8_t(tens << 4 | units);
    return carry;
}

// The 12-hour clock: 11 -> 12 flips PM, 12 -> 01 keeps it, 09 -> 10; every
// other value steps its 4-bit units digit and keeps tens and PM.
uint8_t stepHours(uint8_t hours) {
    const uint8_t pm = hours & kTodPm;
    const uint8_t hour = hours & 0x1F;
    if (hour == 0x11) return uint8_t((pm ^ kTodPm) | 0x12);
    if (hour == 0x12) return uint8_t(pm | 0x01);
    if (hour == 0x09) return uint8_t(pm | 0x10);
    return uint8_t(pm | (hour & 0x10) | ((hour + 1) & 0x0F));
}
} // namespace

// ---------------------------------------------------------------- CCIA

uint64_t ciaBoardWake = 0;

CCIA::CCIA() {
    const bool onTheBoard = this == &cia1 || this == &cia2;
    cycleCounter = onTheBoard ? &theApp.machineCycles : &ownCycles;
    wakeNotice = onTheBoard ? &ciaBoardWake : &wakeCycle;
    freeRunsAllowed = onTheBoard;
}

// ------------------------------------------------------ free-running timers

namespace {
constexpr uint64_t kNoUnderflow = ~uint64_t(0);

// Underflows within `steps` count pulses (system clock cycles, or timer A
// underflows for a chained timer B): the first at pulse `first`, then one
// every `period`; and the pulses since the last (kNoUnderflow before the first).
struct Underflows {
    uint64_t count;
    uint64_t since;
};
Underflows underflowsIn(uint64_t steps, uint64_t first, uint64_t period) {
    if (steps < first) return {0, kNoUnderflow};
    const uint64_t after = steps - first;
    return {1 + after / period, after % period};
}

// A continuous timer on the system clock: it decrements every cycle except
// the one after a reload, so it underflows every latch + 1 cycles; the first
// time when the counter reaches 0 (a counter standing at 0 wraps first).
struct ClockedTimer {
    Underflows underflows;
    uint16_t counter;
};
ClockedTimer clockedTimer(uint16_t counter, uint16_t latch, uint64_t steps) {
    const Underflows u =
        underflowsIn(steps, uint64_t(uint16_t(counter - 1)) + 1, uint64_t(latch) + 1);
    if (u.count == 0) return {u, uint16_t(counter - steps)};
    return {u, uint16_t(latch + 1 - (u.since == 0 ? 1 : u.since))};
}
} // namespace

// A timer runs free when nothing but its own counter and flag would see its
// underflows before a register access: continuous, its interrupt masked, no
// port B output (and for A no serial port). Latches of 0 and 1 underflow so
// often that the pipeline never stands between them. Timer B counting A's
// underflows runs free with A; gated by CNT it needs A's underflow steps.
void CCIA::planFreeTimers() {
    auto runsFree = [this](uint8_t outputs, uint32_t oneShot, uint8_t source) {
        return !outputs && !oneShot && !(icrMask & source);
    };
    const uint8_t inputB = crb & CRB_INPUT;
    uint8_t free = 0;
    if (quietDecrementA && timerALatch >= 2 &&
        runsFree(cra & (CRA_SPMODE | CR_PBON), pipelineFeed & A_ONESHOT, ICR_TIMER_A)) {
        if (inputB == CRB_COUNTS_A) {
            if (runsFree(crb & CR_PBON, pipelineFeed & B_ONESHOT, ICR_TIMER_B))
                free = FREE_A | FREE_B_CHAINED;
        } else if (inputB != CRB_COUNTS_A_WHILE_CNT) {
            free = FREE_A;
        }
    }
    if (quietDecrementB && timerBLatch >= 2 &&
        runsFree(crb & CR_PBON, pipelineFeed & B_ONESHOT, ICR_TIMER_B))
        free |= FREE_B;
    if (free & FREE_A) quietDecrementA = 0;
    if (free & FREE_B) quietDecrementB = 0;
    freeTimers = free;
}

uint16_t CCIA::freeCountA(uint64_t steps) const {
    return clockedTimer(timerACounter, timerALatch, steps).counter;
}

// The pipeline of a free run stands except right after an underflow: the
// reload in the step before (A_LOAD2 or B_LOAD2, no decrement stage), and a
// chained timer B's count pulse on its way through stages 2 and 3.
CCIA::FreeRunState CCIA::freeRunAfter(uint64_t steps) const {
    FreeRunState state{uint16_t(timerACounter - quietDecrementA * steps),
                       uint16_t(timerBCounter - quietDecrementB * steps), timerPipeline, icrFlags,
                       timerToggles};
    uint64_t underflowsA = 0, underflowsB = 0;
    if (freeTimers & FREE_A) {
        const ClockedTimer a = clockedTimer(timerACounter, timerALatch, steps);
        state.counterA = a.counter;
        underflowsA = a.underflows.count;
        if (a.underflows.since == 0) state.pipeline = (state.pipeline | A_LOAD2) & ~A_RUN3;
        if (freeTimers & FREE_B_CHAINED) {
            // A count pulse meets B's underflow check one step after A's
            // underflow and decrements the counter one step later.
            uint64_t pulses = underflowsA;
            if (a.underflows.since == 0) {
                --pulses;
                state.pipeline |= B_RUN2;
            }
            const Underflows b =
                underflowsIn(pulses, uint64_t(timerBCounter) + 1, uint64_t(timerBLatch) + 1);
            underflowsB = b.count;
            state.counterB =
                uint16_t(b.count == 0 ? timerBCounter - pulses : timerBLatch - b.since);
            if (a.underflows.since == 1) {
                if (b.since == 0) {
                    state.pipeline |= B_LOAD2; // the pulse found B at 0
                } else {
                    state.pipeline |= B_RUN3;
                    ++state.counterB; // its decrement is still to come
                }
            }
        }
    }
    if (freeTimers & FREE_B) {
        const ClockedTimer b = clockedTimer(timerBCounter, timerBLatch, steps);
        state.counterB = b.counter;
        underflowsB = b.underflows.count;
        if (b.underflows.since == 0) state.pipeline = (state.pipeline | B_LOAD2) & ~B_RUN3;
    }
    if (underflowsA) state.flags |= ICR_TIMER_A;
    if (underflowsB) state.flags |= ICR_TIMER_B;
    state.toggles ^= uint8_t(((underflowsA & 1) ? 0x40 : 0) | ((underflowsB & 1) ? 0x80 : 0));
    return state;
}

// The fields of a free run brought to the start of `nextCycle`; the fields
// then hold the whole state again.
void CCIA::catchUpFreeRun(uint64_t nextCycle) {
    const FreeRunState state = freeRunAfter(nextCycle - quietNext);
    timerACounter = state.counterA;
    timerBCounter = state.counterB;
    timerPipeline = state.pipeline;
    icrFlags = state.flags;
    timerToggles = state.toggles;
    quietNext = nextCycle;
    quietDecrementA = quietDecrementB = 0;
    freeTimers = 0;
}

void CCIA::reset() {
    restartCounting();
    if (interruptAsserted) releaseInterrupt();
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
    // RES clears the counters' registers and presets both latches; the
    // counters read $FFFF as the latches do.
    timerALatch = timerACounter = 0xFFFF;
    timerBLatch = timerBCounter = 0xFFFF;
    interruptAsserted = false;
    // The clock stands at 01:00:00.0 until software starts it.
    todTime[TOD_TENTHS] = todTime[TOD_SECONDS] = todTime[TOD_MINUTES] = 0;
    todTime[TOD_HOURS] = 0x01;
    for (uint8_t& digit : todAlarm)
        digit = 0;
    todLatched = false;
    todRunning = false;
    todAlarmEqual = false;
    todPrescaler = 0;
    mainsPhase = 0;
    serialData = 0;
    serialFull = false;
    serialShifter = 0;
    serialEdges = 0;
    serialBitsIn = 0;
    cntOut = spOut = true;
    cntLevel = spLevel = true;
}

void CCIA::clockEvents() {
    uint32_t stages = timerPipeline;

    // Timer A.
    if (stages & A_RUN3) --timerACounter;
    const bool underflowA = timerACounter == 0 && (stages & A_RUN2);
    if (underflowA) {
        if ((stages | pipelineFeed) & A_ONESHOT) {
            cra &= uint8_t(~CRA_START);
            stages &= ~(A_RUN0 | A_RUN1 | A_RUN2);
            pipelineFeed &= ~A_RUN0;
        }
        const uint8_t inputB = crb & CRB_INPUT;
        if (inputB == CRB_COUNTS_A || (inputB == CRB_COUNTS_A_WHILE_CNT && cntLevel))
            stages |= B_RUN1;
        stages |= A_LOAD1;
        if (cra & CRA_SPMODE) stages = shiftSerialOut(stages);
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
            crb &= uint8_t(~CRA_START);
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
        if (cra & CR_PBON) {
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
        if (crb & CR_PBON) {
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
    if (pbTimerEnable) updatePortB(); // the levels show only on enabled lines

    // Interrupt control. The old chip raises IR and the output one clock
    // after the source and loses a timer B flag to a read in the cycle
    // before (IR still rises); the 6526A raises them at once.
    if (stages & IRQ1) {
        interruptAsserted = true;
        assertInterrupt();
    }
    const uint8_t sources =
        uint8_t((underflowA ? ICR_TIMER_A : 0) | (underflowB ? ICR_TIMER_B : 0) |
                ((stages & SP_FLAG4) ? ICR_SERIAL : 0));
    if (sources) {
        if (model == CiaModel::Mos6526) {
            icrFlags |= icrReadThisCycle ? uint8_t(sources & ~ICR_TIMER_B) : sources;
            if (sources & icrMask) stages |= IRQ0;
        } else {
            icrFlags |= sources;
            if ((sources & icrMask) && !interruptAsserted) {
                interruptAsserted = true;
                assertInterrupt();
            }
        }
    }
    icrReadThisCycle = false;

    timerPipeline = ((stages & SHIFT_MASK) << 1) | pipelineFeed;
}

void CCIA::raiseInterruptSource(uint8_t source) {
    icrFlags |= source;
    if (!(source & icrMask) || interruptAsserted) return;
    if (model == CiaModel::Mos6526) {
        timerPipeline |= IRQ0;
        endQuietRun();
    } else {
        interruptAsserted = true;
        assertInterrupt();
    }
}

// ------------------------------------------------------------ serial port

// Output mode, one timer A underflow: the byte waiting in the data register
// starts at the first underflow at least two cycles after its write; odd
// underflows pull CNT low and put the next bit on SP (bit 7 first), even
// ones release CNT, which the receiver samples on that rising edge. The
// 16th ends the byte; one already waiting starts at the next underflow.
uint32_t CCIA::shiftSerialOut(uint32_t stages) {
    if (serialEdges == 0) {
        if (!serialFull || (stages & SDR_WRITTEN)) return stages;
        serialShifter = serialData;
        serialFull = false;
    }
    ++serialEdges;
    if (serialEdges & 1) {
        driveSerialPins(false, (serialShifter & 0x80) != 0);
        serialShifter = uint8_t(serialShifter << 1);
    } else {
        driveSerialPins(true, spOut);
    }
    if (serialEdges == 15) stages |= SP_FLAG0;
    if (serialEdges == 16) serialEdges = 0;
    return stages;
}

void CCIA::writeSerialData(uint8_t value) {
    serialData = value;
    if (!(cra & CRA_SPMODE)) return;
    serialFull = true;
    timerPipeline |= SDR_WRITTEN;
}

void CCIA::linkSerialPort(CCIA* other) {
    if (serialLink) serialLink->serialLink = nullptr;
    serialLink = other;
    if (other) {
        if (other->serialLink) other->serialLink->serialLink = nullptr;
        other->serialLink = this;
        other->sampleSerialLines();
    }
    sampleSerialLines();
}

void CCIA::driveSerialPins(bool cnt, bool sp) {
    cntOut = cnt;
    spOut = sp;
    sampleSerialLines();
    if (serialLink) serialLink->sampleSerialLines();
}

void CCIA::sampleSerialLines() {
    const bool cnt = cntOut && (!serialLink || serialLink->cntOut);
    spLevel = spOut && (!serialLink || serialLink->spOut);
    const bool rising = cnt && !cntLevel;
    cntLevel = cnt;
    if (rising) cntRisingEdge();
}

// A rising CNT edge is a count pulse for a timer counting CNT, entering its
// chain as a system-clock pulse would; in input mode it also shifts in SP.
// After the eighth bit the byte is in the data register and ICR bit 3 set.
void CCIA::cntRisingEdge() {
    if ((cra & 0x21) == 0x21) timerPipeline |= A_RUN0;
    if ((crb & CRB_INPUT) == CRB_COUNTS_CNT) timerPipeline |= B_RUN0;
    endQuietRun();
    if (cra & CRA_SPMODE) return;
    serialShifter = uint8_t(serialShifter << 1 | (spLevel ? 1 : 0));
    if (++serialBitsIn < 8) return;
    serialBitsIn = 0;
    serialData = serialShifter;
    raiseInterruptSource(ICR_SERIAL);
}

// ------------------------------------------------------------ time of day

void CCIA::tickTimeOfDay() {
    if (!todRunning) return;
    // A 3-bit count: after a 60 -> 50 Hz switch past 5 it runs on and wraps.
    todPrescaler = uint8_t((todPrescaler + 1) & 7);
    if (todPrescaler != ((cra & CRA_TODIN) ? kTicksPerTenth50Hz : kTicksPerTenth60Hz)) return;
    todPrescaler = 0;
    advanceTimeOfDay();
    compareAlarm();
}

void CCIA::advanceTimeOfDay() {
    if (!stepDigit(todTime[TOD_TENTHS], 9, 0x0F)) return;
    if (!stepSixty(todTime[TOD_SECONDS])) return;
    if (!stepSixty(todTime[TOD_MINUTES])) return;
    todTime[TOD_HOURS] = stepHours(todTime[TOD_HOURS]);
}

// The comparator sees every change of time or alarm; the flag comes with
// the change from "different" to "equal" only.
void CCIA::compareAlarm() {
    bool equal = true;
    for (uint8_t digit = 0; digit < TOD_DIGITS; ++digit)
        equal = equal && todTime[digit] == todAlarm[digit];
    if (equal && !todAlarmEqual) raiseInterruptSource(ICR_ALARM);
    todAlarmEqual = equal;
}

// An hours read freezes the read-out of all four registers until tenths is
// read; the clock counts on behind it.
uint8_t CCIA::readTimeOfDay(uint8_t digit) {
    if (digit == TOD_HOURS && !todLatched) {
        for (uint8_t d = 0; d < TOD_DIGITS; ++d)
            todFrozen[d] = todTime[d];
        todLatched = true;
    }
    const uint8_t value = todLatched ? todFrozen[digit] : todTime[digit];
    if (digit == TOD_TENTHS) todLatched = false;
    return value;
}

// With CRB bit 7 set the write goes to the alarm. A time write of hours
// stops the clock (writing 12 flips PM) until tenths is written; the
// restart clears the prescaler, a rewrite of a running clock does not.
void CCIA::writeTimeOfDay(uint8_t digit, uint8_t value) {
    value &= kTodWriteMask[digit];
    if (crb & CRB_ALARM) {
        todAlarm[digit] = value;
    } else if (digit == TOD_HOURS) {
        if ((value & 0x1F) == 0x12) value ^= kTodPm;
        todTime[TOD_HOURS] = value;
        todRunning = false;
    } else {
        todTime[digit] = value;
        if (digit == TOD_TENTHS && !todRunning) {
            todRunning = true;
            todPrescaler = 0;
        }
    }
    compareAlarm();
}

uint8_t CCIA::readRegister(uint16_t reg) {
    switch (reg) {
    case 2: return ddra;
    case 3: return ddrb;
    case 4: return uint8_t(timerACount());
    case 5: return uint8_t(timerACount() >> 8);
    case 6: return uint8_t(timerBCount());
    case 7: return uint8_t(timerBCount() >> 8);
    case 8:
    case 9:
    case 10:
    case 11: return readTimeOfDay(uint8_t(reg - 8));
    case 12: return serialData;
    case 13: return readInterruptFlags();
    case 14: return cra & 0xEF; // the force-load strobe never reads back
    case 15: return crb & 0xEF;
    default: return 0;
    }
}

void CCIA::writeRegister(uint16_t reg, uint8_t value) {
    settleCounters();
    endQuietRun();
    switch (reg) {
    case 4: writeTimerLow(timerALatch, timerACounter, A_LOAD2, value); break;
    case 5: writeTimerHigh(timerALatch, timerACounter, cra, A_LOAD2, A_LOAD0, value); break;
    case 6: writeTimerLow(timerBLatch, timerBCounter, B_LOAD2, value); break;
    case 7: writeTimerHigh(timerBLatch, timerBCounter, crb, B_LOAD2, B_LOAD0, value); break;
    case 8:
    case 9:
    case 10:
    case 11: writeTimeOfDay(uint8_t(reg - 8), value); break;
    case 12: writeSerialData(value); break;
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
    if (value & CR_PBON) {
        pbTimerEnable |= 0x40;
        const bool level = (value & 0x04) ? (timerToggles & 0x40) : (timerPipeline & PB6_PULSE1);
        pbTimerLevels = uint8_t((pbTimerLevels & ~0x40) | (level ? 0x40 : 0));
    } else {
        pbTimerEnable &= uint8_t(~0x40);
    }
    const bool serialModeChanged = (value ^ cra) & CRA_SPMODE;
    cra = value;
    updatePortB();
    // A change of direction releases both pins and starts the shifter
    // afresh: no byte half sent or half received survives it.
    if (serialModeChanged) {
        serialFull = false;
        driveSerialPins(true, true);
        serialEdges = 0;
        serialBitsIn = 0;
        timerPipeline &= ~(SP_FLAG0 | SP_FLAG1 | SP_FLAG2 | SP_FLAG3 | SP_FLAG4);
    }
}

void CCIA::writeControlB(uint8_t value) {
    if ((value & CRB_INPUT) == CRB_COUNTS_CLOCK) {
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
    if (value & CR_PBON) {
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
    // A source already pending raises the output two clocks later on the
    // old chip, one on the 6526A.
    if ((icrFlags & icrMask) && !interruptAsserted)
        timerPipeline |= model == CiaModel::Mos6526 ? IRQ0 : IRQ1;
}

uint8_t CCIA::readInterruptFlags() {
    settleCounters(); // a free run's flags
    endQuietRun();
    uint8_t result = icrFlags;
    if (interruptAsserted) {
        releaseInterrupt();
        result |= ICR_IR;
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
    default: CCIA::writeRegister(reg, value); return;
    }
    if (this == &cia1) vic.setLightPenLine(lightPenLineLow());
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
// Control port 2's joystick lines are wired to port A, port 1's to port B.
uint8_t CCIA1::readPortA() {
    uint8_t result = uint8_t(portAOut & ~theApp.joystickPort2.load(std::memory_order_relaxed));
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
    uint8_t result = uint8_t(portBOut & ~theApp.joystickPort1.load(std::memory_order_relaxed));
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

// PA0/PA1 select the VIC's 16 KB bank, inverted. PA3 ATN, PA4 CLK, PA5 DATA
// drive the bus through inverters: a pin high (an output holding 1, or an
// input floating high) pulls its line low. The drive hears of every ATN
// change and wakes when ATN is pulled.
void CCIA2::portAChanged() {
    vic.setBank(uint16_t(~portAOut & 3));
    const uint8_t old = c64BusLevels;
    c64BusLevels = uint8_t(((portAOut & 0x08) ? 0 : 0x10) | ((portAOut & 0x10) ? 0 : 0x40) |
                           ((portAOut & 0x20) ? 0 : 0x80));
    if ((old ^ c64BusLevels) & 0x10) {
        cpu1541.atnChanged();
        if (old & 0x10) cpu1541.wakeOnAtn(); // ATN has just been pulled low
    }
}

void CCIA2::writeRegister(uint16_t reg, uint8_t value) {
    switch (reg) {
    case 0:
        pra = value;
        updatePortA();
        portAChanged();
        break;
    case 2:
        ddra = value;
        updatePortA();
        portAChanged();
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
