// CCIA: the 6526 engine (timers, time of day, interrupt control, port
// registers); CCIA1 (keyboard, joysticks, IRQ) and CCIA2 (VIC bank, serial
// bus, NMI) add their ports and interrupt outputs.
#pragma once
#include <cstdint>

// Stages of the timer pipeline word. Every delay between a register write and
// its effect is one of these bits moving up by one per clock(); the last
// stage of each chain falls off at the shift.
namespace ciastage {
constexpr uint32_t A_RUN0 = 1u << 0; // timer A counts the system clock
constexpr uint32_t A_RUN1 = 1u << 1;
constexpr uint32_t A_RUN2 = 1u << 2; // an underflow may happen
constexpr uint32_t A_RUN3 = 1u << 3; // the counter decrements
constexpr uint32_t B_RUN0 = 1u << 4;
constexpr uint32_t B_RUN1 = 1u << 5;
constexpr uint32_t B_RUN2 = 1u << 6;
constexpr uint32_t B_RUN3 = 1u << 7;
constexpr uint32_t A_LOAD0 = 1u << 8;
constexpr uint32_t A_LOAD1 = 1u << 9;  // the counter takes the latch
constexpr uint32_t A_LOAD2 = 1u << 10; // a reload happened in this cycle
constexpr uint32_t B_LOAD0 = 1u << 11;
constexpr uint32_t B_LOAD1 = 1u << 12;
constexpr uint32_t B_LOAD2 = 1u << 13;
constexpr uint32_t PB6_PULSE0 = 1u << 14;
constexpr uint32_t PB6_PULSE1 = 1u << 15; // ends the one-cycle PB6 pulse
constexpr uint32_t PB7_PULSE0 = 1u << 16;
constexpr uint32_t PB7_PULSE1 = 1u << 17;
constexpr uint32_t IRQ0 = 1u << 18;
constexpr uint32_t IRQ1 = 1u << 19; // raises the interrupt output
constexpr uint32_t A_ONESHOT = 1u << 20;
constexpr uint32_t B_ONESHOT = 1u << 21;
// The serial port flag, four clocks after the underflow that sends bit 0.
constexpr uint32_t SP_FLAG0 = 1u << 22;
constexpr uint32_t SP_FLAG1 = 1u << 23;
constexpr uint32_t SP_FLAG2 = 1u << 24;
constexpr uint32_t SP_FLAG3 = 1u << 25;
constexpr uint32_t SP_FLAG4 = 1u << 26; // raises ICR bit 3
// A data register write in the previous cycle: an underflow now is too early
// to take that byte into the shifter.
constexpr uint32_t SDR_WRITTEN = 1u << 27;
// Clears the last stage of every chain before the shift.
constexpr uint32_t SHIFT_MASK = ~(A_RUN3 | B_RUN3 | A_LOAD2 | B_LOAD2 | PB6_PULSE1 | PB7_PULSE1 |
                                  IRQ1 | A_ONESHOT | B_ONESHOT | SP_FLAG4 | SDR_WRITTEN);
static_assert(SHIFT_MASK == 0xF3C55B77u);
// Stages that make a cycle more than a count: a reload, the end of a port B
// pulse, the interrupt output, the serial port flag.
constexpr uint32_t EVENT_STAGES = A_LOAD1 | B_LOAD1 | PB6_PULSE1 | PB7_PULSE1 | IRQ1 | SP_FLAG4;
} // namespace ciastage

// Interrupt control register bits: the sources, and IR in bit 7.
constexpr uint8_t ICR_TIMER_A = 0x01;
constexpr uint8_t ICR_TIMER_B = 0x02;
constexpr uint8_t ICR_ALARM = 0x04;
constexpr uint8_t ICR_SERIAL = 0x08;
constexpr uint8_t ICR_IR = 0x80;
// Control register bits used outside the timer chains.
constexpr uint8_t CRA_START = 0x01;
constexpr uint8_t CRA_SPMODE = 0x40; // serial port drives SP and CNT
constexpr uint8_t CRA_TODIN = 0x80;  // 50 Hz time-of-day input
constexpr uint8_t CRB_ALARM = 0x80;  // time-of-day writes set the alarm
constexpr uint8_t CR_PBON = 0x02;    // the timer's underflows show on PB6 (A) / PB7 (B)
// Timer B's start bit and input mode (CRB bits 0, 5, 6), and what they
// read for a started timer B by what it counts.
constexpr uint8_t CRB_INPUT = 0x61;
constexpr uint8_t CRB_COUNTS_CLOCK = 0x01;
constexpr uint8_t CRB_COUNTS_CNT = 0x21;
constexpr uint8_t CRB_COUNTS_A = 0x41;
constexpr uint8_t CRB_COUNTS_A_WHILE_CNT = 0x61;

// The old NMOS 6526 raises its interrupt output one cycle after the source
// and loses a timer B flag to an ICR read in the cycle before; the 6526A
// (8521) raises it in the source's own cycle and loses nothing.
enum class CiaModel : uint8_t { Mos6526, Mos6526A };

// Time-of-day registers 8..11 in register order.
enum TodDigit : uint8_t { TOD_TENTHS, TOD_SECONDS, TOD_MINUTES, TOD_HOURS, TOD_DIGITS };

class CCIA {
  public:
    virtual ~CCIA() = default;
    virtual void reset();
    virtual void writeRegister(uint16_t reg, uint8_t value);
    virtual uint8_t readRegister(uint16_t reg);
    virtual void releaseInterrupt() = 0;
    virtual void assertInterrupt() = 0;

    // The chip counts against a cycle counter: the machine's for the two
    // chips on the board, one of its own for a chip on a bench.
    CCIA();
    CCIA(const CCIA&) = delete;
    CCIA& operator=(const CCIA&) = delete;

    // Most cycles only count: no reload, port B pulse or interrupt stage is
    // due and neither counter reaches its underflow. Once the pipeline stands
    // still (every stage feeds itself again), the number of such cycles up to
    // the next underflow is known, and so is the cycle the chip has work
    // again (wakeCycle). The cycles before it change nothing but the
    // counters, which are worked out when someone looks at them. A register
    // write, an interrupt-flag read or a CNT edge ends the quiet run: the
    // next cycle steps the whole pipeline again.
    //
    // Cycle `cycle` of the counter the chip is clocked against (which holds
    // `cycle` while the cycle runs).
    void clockAt(uint64_t cycle) {
        if (cycle >= wakeCycle) stepNow();
    }
    // One cycle of a chip on its own counter: the counter moves on by one.
    void clock() { clockAt(++*cycleCounter); }
    // Brings the counters to the start of `nextCycle` and ends the quiet run:
    // the fields then hold the chip's whole state, as a saved state needs.
    // The clock loop leaves both chips so (at the end of every slice and
    // every single step).
    void settle(uint64_t nextCycle) {
        catchUpCounters(nextCycle);
        restartCounting();
    }
    // The counters as a timer register read sees them, without a change to
    // the chip (a view from outside, a test).
    uint16_t timerACount() const {
        if (freeTimers & FREE_A) return freeCountA(quietSteps());
        return uint16_t(timerACounter - quietCountDown(quietDecrementA));
    }
    uint16_t timerBCount() const {
        if (freeTimers & (FREE_B | FREE_B_CHAINED)) return freeRunAfter(quietSteps()).counterB;
        return uint16_t(timerBCounter - quietCountDown(quietDecrementB));
    }
    // Whether a quiet run may go on past underflows nobody sees at once (a
    // continuous timer with its interrupt masked and no port B or serial
    // output): the counters, the flags and the toggles of such a run are
    // worked out when someone looks. On for the chips on the board; a chip
    // on a bench, whose fields a test reads between cycles, keeps them whole
    // unless the test turns it on.
    bool freeRunsAllowed;
    uint64_t wakeCycle = 0; // the first cycle that steps the pipeline
    // The two chips on the board as the clock loop steps them: one look at
    // the earlier wake cycle of both (ciaBoardWake), both chips when it has
    // come.
    static void clockBoardAt(uint64_t cycle);
    // One edge of the 50 Hz time-of-day input.
    void tickTimeOfDay();
    // The time-of-day input is the mains, not the video frame: machine
    // cycles passed, one edge every 985 248 / 50 of them.
    void passMainsTime(uint32_t cycles) {
        mainsPhase += cycles * kMainsHz;
        while (mainsPhase >= kCpuClockHz) {
            mainsPhase -= kCpuClockHz;
            tickTimeOfDay();
        }
    }
    static constexpr uint32_t kCpuClockHz = 985248; // PAL φ2
    static constexpr uint32_t kMainsHz = 50;
    // The serial port's CNT and SP lines as the pins see them: every driver
    // (this chip in output mode, a chip joined by a user-port cable) ANDed
    // with the board's pull-up. The link is symmetric; nullptr = open.
    void linkSerialPort(CCIA* other);
    // Fields written from outside (a loaded state) may stand anywhere in a
    // count: the next cycle looks at the whole pipeline again.
    void resumeCounting() { restartCounting(); }

    uint32_t timerPipeline = 0;
    uint32_t pipelineFeed = 0;
    CiaModel model = CiaModel::Mos6526; // kept across a reset
    bool icrReadThisCycle = false;
    uint8_t icrFlags = 0;
    uint8_t icrMask = 0;
    uint8_t pbTimerEnable = 0;
    uint8_t pbTimerLevels = 0;
    uint8_t timerToggles = 0;
    uint8_t cra = 0, crb = 0;
    uint8_t pra = 0, prb = 0;
    uint8_t portAOut = 0xFF, portBOut = 0xFF;
    uint8_t ddra = 0, ddrb = 0;
    uint16_t timerALatch = 0xFFFF;
    uint16_t timerACounter = 0xFFFF;
    uint16_t timerBLatch = 0xFFFF;
    uint16_t timerBCounter = 0xFFFF;
    bool interruptAsserted = false;

    // Time of day: the counters, the alarm, the read-out frozen by an hours
    // read, and the comparator's last result (the alarm fires on its change
    // to "equal").
    uint8_t todTime[TOD_DIGITS] = {0, 0, 0, 0x01};
    uint8_t todAlarm[TOD_DIGITS] = {};
    uint8_t todFrozen[TOD_DIGITS] = {};
    bool todLatched = false;
    bool todRunning = false;
    bool todAlarmEqual = false;
    uint8_t todPrescaler = 0;
    uint32_t mainsPhase = 0; // cycles x 50 since the last mains edge

    // Serial port: the data register and whether it holds a byte not yet
    // sent, the shifter, the timer A underflows of the byte being sent
    // (0 = idle, 1..16), the bits received so far, and the pins.
    uint8_t serialData = 0;
    bool serialFull = false;
    uint8_t serialShifter = 0;
    uint8_t serialEdges = 0;
    uint8_t serialBitsIn = 0;
    bool cntOut = true, spOut = true; // this chip's drivers, true = released
    bool cntLevel = true, spLevel = true;
    CCIA* serialLink = nullptr;

  protected:
    // The whole pipeline step, whatever the stages; clock() falls back on it.
    void clockEvents();
    // A cycle outside a quiet run: the counters catch up with the quiet
    // cycles before it; the short path when it only counts, the whole step
    // otherwise; then the quiet run that follows. The cycle is read from the
    // counter, not passed: the clock loop then keeps no register for a step
    // it rarely takes.
    void stepNow() {
        const uint64_t cycle = *cycleCounter;
        catchUpCounters(cycle);
        clockCounting();
        planQuietRun(cycle);
    }
    void clockCounting() {
        using namespace ciastage;
        const uint32_t stages = timerPipeline;
        const uint16_t a = uint16_t(timerACounter - ((stages & A_RUN3) ? 1 : 0));
        const uint16_t b = uint16_t(timerBCounter - ((stages & B_RUN3) ? 1 : 0));
        if ((stages & EVENT_STAGES) || (a == 0 && (stages & A_RUN2)) ||
            (b == 0 && (stages & B_RUN2))) {
            clockEvents();
        } else {
            timerACounter = a;
            timerBCounter = b;
            icrReadThisCycle = false;
            timerPipeline = ((stages & SHIFT_MASK) << 1) | pipelineFeed;
        }
    }
    // Cycles to come after `cycle` that only count with the pipeline
    // unchanged: while no event stage is on its way, every stage feeds itself
    // again, and each running counter stays above 0. A stopped counter never
    // limits the run; with both stopped, nothing happens until a register
    // access, a CNT edge or an interrupt source.
    void planQuietRun(uint64_t cycle) {
        using namespace ciastage;
        const uint32_t stages = timerPipeline;
        quietNext = cycle + 1;
        wakeCycle = cycle + 1;
        quietDecrementA = quietDecrementB = 0;
        if ((stages & EVENT_STAGES) || (((stages & SHIFT_MASK) << 1) | pipelineFeed) != stages)
            return;
        // A standing pipeline has run stages 2 and 3 of a timer both set or both clear.
        quietDecrementA = (stages & A_RUN3) ? 1 : 0;
        quietDecrementB = (stages & B_RUN3) ? 1 : 0;
        if (freeRunsAllowed) planFreeTimers();
        // A counter that is not free limits the run to its next underflow.
        uint32_t run = 0xFFFF;
        if (quietDecrementA) run = uint16_t(timerACounter - 1);
        if (quietDecrementB && uint16_t(timerBCounter - 1) < run) run = uint16_t(timerBCounter - 1);
        wakeCycle = (quietDecrementA | quietDecrementB) ? cycle + 1 + run : kNever;
    }
    // Free-running timers of a quiet run: A, B counting the clock, B counting
    // A's underflows (only with A free).
    static constexpr uint8_t FREE_A = 0x01;
    static constexpr uint8_t FREE_B = 0x02;
    static constexpr uint8_t FREE_B_CHAINED = 0x04;
    uint8_t freeTimers = 0;
    // Out of line: the slice loop, which takes the chips' steps into itself,
    // keeps no register for these rare paths.
    [[gnu::noinline]] void planFreeTimers();
    // The chip as the steps from quietNext up to quietNext + steps would
    // leave it: the fields a free run holds back.
    struct FreeRunState {
        uint16_t counterA, counterB;
        uint32_t pipeline;
        uint8_t flags, toggles;
    };
    [[gnu::noinline]] FreeRunState freeRunAfter(uint64_t steps) const;
    [[gnu::noinline]] uint16_t freeCountA(uint64_t steps) const;
    [[gnu::noinline]] void catchUpFreeRun(uint64_t nextCycle);
    // Quiet cycles up to the end of the current one.
    uint64_t quietSteps() const { return *cycleCounter + 1 - quietNext; }
    // The decrements of the quiet cycles before `nextCycle` (within the run:
    // at most 65 535 of them) applied to the counters.
    uint16_t quietCountDown(uint16_t decrement) const {
        return uint16_t(decrement * uint16_t(*cycleCounter + 1 - quietNext));
    }
    // Without decrements (no quiet run, or a stopped pair) there is nothing
    // to catch up, and quietNext is not read until a plan sets it again.
    void catchUpCounters(uint64_t nextCycle) {
        if (!(quietDecrementA | quietDecrementB | freeTimers)) return;
        if (freeTimers) {
            catchUpFreeRun(nextCycle);
            return;
        }
        const uint16_t cycles = uint16_t(nextCycle - quietNext);
        timerACounter = uint16_t(timerACounter - quietDecrementA * cycles);
        timerBCounter = uint16_t(timerBCounter - quietDecrementB * cycles);
        quietNext = nextCycle;
    }
    // A register access in the current cycle sees the counters of its end.
    void settleCounters() { catchUpCounters(*cycleCounter + 1); }
    // A register write or an interrupt-flag read may change any stage or
    // counter: the next cycle looks at the pipeline again. The counters stay
    // as they are (a later look in this cycle still works them out).
    void endQuietRun() { wakeCycle = *wakeNotice = 0; }
    // The fields hold the whole state (reset, a loaded state, the end of a
    // slice): no quiet decrements are pending, the next cycle steps.
    void restartCounting() {
        quietDecrementA = quietDecrementB = 0;
        freeTimers = 0;
        wakeCycle = *wakeNotice = 0;
    }
    static constexpr uint64_t kNever = ~uint64_t(0);
    uint64_t* cycleCounter;
    // Where an earlier wake is told: the board's wake for the board's chips.
    uint64_t* wakeNotice;
    uint64_t ownCycles = 0;
    uint64_t quietNext = 0; // the first cycle whose count the counter fields lack
    uint16_t quietDecrementA = 0;
    uint16_t quietDecrementB = 0;
    void updatePortB() {
        portBOut = uint8_t(((~ddrb | prb) & ~pbTimerEnable) | (pbTimerLevels & pbTimerEnable));
    }
    void updatePortA() { portAOut = uint8_t(~ddra | pra); }

    // A source outside the timer step (alarm, received byte) sets its flag;
    // IR and the output follow on the model's schedule.
    void raiseInterruptSource(uint8_t source);

  private:
    void writeTimerLow(uint16_t& latch, uint16_t& counter, uint32_t reloadNow, uint8_t value);
    void writeTimerHigh(uint16_t& latch, uint16_t& counter, uint8_t control, uint32_t reloadNow,
                        uint32_t loadRequest, uint8_t value);
    void writeControlA(uint8_t value);
    void writeControlB(uint8_t value);
    void writeInterruptMask(uint8_t value);
    uint8_t readInterruptFlags();
    uint8_t readTimeOfDay(uint8_t digit);
    void writeTimeOfDay(uint8_t digit, uint8_t value);
    void advanceTimeOfDay();
    void compareAlarm();
    uint32_t shiftSerialOut(uint32_t stages);
    void writeSerialData(uint8_t value);
    void driveSerialPins(bool cnt, bool sp);
    void sampleSerialLines();
    void cntRisingEdge();
};

// Keyboard matrix and joysticks on the ports; interrupt output on the IRQ.
class CCIA1 : public CCIA {
  public:
    void writeRegister(uint16_t reg, uint8_t value) override;
    uint8_t readRegister(uint16_t reg) override;
    // PB4's line (joystick port 1 fire, a key on its row) is the VIC's LP input.
    bool lightPenLineLow() { return !(readPortB() & 0x10); }
    void releaseInterrupt() override;
    void assertInterrupt() override;

  protected:
    uint8_t readPortA();
    uint8_t readPortB();
};

// VIC bank and serial bus on port A; interrupt output on the NMI.
class CCIA2 : public CCIA1 {
  public:
    void reset() override;
    void writeRegister(uint16_t reg, uint8_t value) override;
    uint8_t readRegister(uint16_t reg) override;
    void releaseInterrupt() override;
    void assertInterrupt() override;

    // The C64's own pull on the serial bus: bit 4 ATN, 6 CLK, 7 DATA;
    // 1 = released. After a reset port A is all inputs, its pins float high
    // and the inverters hold all three lines low.
    uint8_t c64BusLevels = 0x00;

  private:
    // Port A pins changed (data or direction register): VIC bank and bus.
    void portAChanged();
};

extern CCIA1 cia1;
extern CCIA2 cia2;
// Never later than either board chip's wake cycle.
extern uint64_t ciaBoardWake;

[[gnu::always_inline]] inline void CCIA::clockBoardAt(uint64_t cycle) {
    if (cycle < ciaBoardWake) return;
    cia1.clockAt(cycle);
    cia2.clockAt(cycle);
    ciaBoardWake = cia1.wakeCycle < cia2.wakeCycle ? cia1.wakeCycle : cia2.wakeCycle;
}
