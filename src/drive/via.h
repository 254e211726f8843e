// ViaRegisters: the register set of one 6522 VIA and the parts of its logic
// both drive VIAs share (timers, interrupt flags and enables, the control
// registers). The ports are wired differently on each VIA, so their owner
// decodes registers 0, 1 and 15 itself.
#pragma once
#include <cstdint>

// Interrupt flag bits.
constexpr uint8_t VIA_IFR_T2 = 0x20;
constexpr uint8_t VIA_IFR_T1 = 0x40;
constexpr uint8_t VIA_IRQ = 0x80; // "any enabled flag set", as ifr reads
// Auxiliary control bits.
constexpr uint8_t VIA_ACR_T2_PULSES = 0x20; // timer 2 counts PB6 pulses: it stands still here
constexpr uint8_t VIA_ACR_T1_FREE = 0x40;   // timer 1 reloads from its latch on underflow

struct ViaRegisters {
    uint8_t ora = 0, ddra = 0, orb = 0, ddrb = 0;
    uint16_t t1Counter = 0, t1Latch = 0, t2Counter = 0, t2Latch = 0;
    uint8_t sr = 0, acr = 0, pcr = 0, ifr = 0, ier = 0;

    // The reset line clears the port, control and interrupt registers; the
    // timers, their latches and the shift register keep their contents.
    void resetRegisters();
    // Registers 2 to 14; the ports (0, 1, 15) are decoded by the owner.
    uint8_t readRegister(uint8_t reg);
    void writeRegister(uint8_t reg, uint8_t value);
    // Counts both timers down by n cycles; true when timer 1 passed below 0.
    bool advanceTimers(uint16_t n);
    // The same for one cycle: while neither counter stands at 0 that is a
    // plain decrement of each.
    bool advanceTimersOneCycle() {
        if (t1Counter == 0 || t2Counter == 0) return advanceTimers(1);
        --t1Counter;
        if (!(acr & VIA_ACR_T2_PULSES)) --t2Counter;
        return false;
    }
};

// An underflow is the step from 0 to $FFFF. In one-shot mode timer 1 keeps
// counting from $FFFF and flags again every 65 536 cycles.
inline bool ViaRegisters::advanceTimers(uint16_t n) {
    bool t1Underflow = false;
    if (n > t1Counter) {
        t1Underflow = true;
        t1Counter = (acr & VIA_ACR_T1_FREE) ? t1Latch : uint16_t(t1Counter - n);
        ifr |= VIA_IFR_T1;
    } else {
        t1Counter = uint16_t(t1Counter - n);
    }
    if (!(acr & VIA_ACR_T2_PULSES)) {
        if (n > t2Counter) ifr |= VIA_IFR_T2;
        t2Counter = uint16_t(t2Counter - n);
    }
    return t1Underflow;
}
