// ViaRegisters: the register set of one 6522 VIA and the parts of its logic
// both drive VIAs share (timers, interrupt flags and enables, the control
// registers, the CA1 edge). The ports are wired differently on each VIA, so
// their owner decodes registers 0, 1 and 15 itself.
//
// Timer rule, per cycle: a counter written in cycle n holds its new value
// from cycle n + 1. Timer 1 counts N, N-1 ... 0, $FFFF and is back at its
// latch N the cycle after: a period of N + 2, the flag set at the step to
// $FFFF. In one-shot mode it still reloads, but flags (and raises PB7) only
// once per write of its counter-high register. Timer 2 counts through 0 to
// $FFFF and on without reloading and flags once per load.
#pragma once
#include <cstdint>

// Interrupt flag bits.
constexpr uint8_t VIA_IFR_CA2 = 0x01;
constexpr uint8_t VIA_IFR_CA1 = 0x02;
constexpr uint8_t VIA_IFR_T2 = 0x20;
constexpr uint8_t VIA_IFR_T1 = 0x40;
constexpr uint8_t VIA_IRQ = 0x80; // "any enabled flag set", as ifr reads
// Auxiliary control bits.
constexpr uint8_t VIA_ACR_PA_LATCH = 0x01;  // port A input latched at the CA1 edge
constexpr uint8_t VIA_ACR_T2_PULSES = 0x20; // timer 2 counts PB6 pulses: it stands still here
constexpr uint8_t VIA_ACR_T1_FREE = 0x40;   // timer 1 flags at every underflow
constexpr uint8_t VIA_ACR_T1_PB7 = 0x80;    // timer 1 drives PB7
// Peripheral control: CA1 flags on the rising edge when set.
constexpr uint8_t VIA_PCR_CA1_RISING = 0x01;

struct ViaRegisters {
    uint8_t ora = 0, ddra = 0, orb = 0, ddrb = 0;
    // Power-on contents are undefined; all ones keeps an untouched timer
    // counting the long way round.
    uint16_t t1Counter = 0xFFFF, t1Latch = 0xFFFF, t2Counter = 0xFFFF, t2Latch = 0xFFFF;
    uint8_t sr = 0, acr = 0, pcr = 0, ifr = 0, ier = 0;
    // Loads that take effect at the next cycle (kLoad* bits).
    uint8_t pending = 0;
    uint8_t timerAcr = 0;      // the ACR the timers count with, one cycle behind acr
    uint8_t acrNext = 0;       // an ACR written this cycle
    bool t1Armed = false;      // the next timer 1 underflow flags (one-shot)
    bool t2Armed = false;      // the next timer 2 underflow flags
    bool t1Output = true;      // timer 1's PB7 level
    uint8_t portALatch = 0xFF; // port A input pins captured at the CA1 edge
    bool ca1Level = false;

    static constexpr uint8_t kLoadT1 = 0x01, kLoadT2 = 0x02, kLoadAcr = 0x04;

    // The reset line clears the port, control and interrupt registers; the
    // timers, their latches and the shift register keep their contents.
    void resetRegisters();
    // Registers 2 to 14; the ports (0, 1, 15) are decoded by the owner.
    uint8_t readRegister(uint8_t reg);
    void writeRegister(uint8_t reg, uint8_t value);
    // Counts both timers on by n cycles; returns the flags raised.
    uint8_t advanceTimers(uint64_t n);
    // One cycle by the rule.
    uint8_t stepOneCycle();
    // The timers run lazily: they stand at syncedAt (a count of drive
    // cycles) and nothing of note happens before nextEvent (an underflow or
    // a load). The owner brings them to now before any register access and
    // at nextEvent; afterwards the next event is scheduled.
    uint8_t catchUp(uint64_t now) {
        uint8_t raised = 0;
        if (now > syncedAt) {
            raised = advanceTimers(now - syncedAt);
            syncedAt = now;
        }
        schedule();
        return raised;
    }
    void schedule() {
        uint64_t quiet = uint64_t(t1Counter) + 1;
        if (!(timerAcr & VIA_ACR_T2_PULSES) && uint64_t(t2Counter) + 1 < quiet)
            quiet = uint64_t(t2Counter) + 1;
        nextEvent = syncedAt + (pending ? 1 : quiet);
    }
    uint64_t syncedAt = 0, nextEvent = 0;
    bool interruptActive() const { return (ifr & ier & 0x7F) != 0; }
    // CA1 input level; the selected edge sets IFR bit 1 and, with ACR bit 0,
    // latches the given port A pins. True when the flag was raised.
    bool setCa1(bool level, uint8_t portAPins);
    // Port pins read back: output bits from the register, inputs from the pins.
    static uint8_t portRead(uint8_t output, uint8_t direction, uint8_t pins) {
        return uint8_t((output & direction) | (pins & ~direction));
    }

  private:
    uint8_t stepTimer1(uint64_t n);
    uint8_t stepTimer2(uint64_t n);
};
