// CPU1541: the drive's 6502 with its memory map (2 KB RAM, two VIAs, the
// 16 KB ROM), the serial bus with the ATN acknowledge, VIA 2's timer
// interrupt, the byte-ready overflow input and the firmware traps.
#pragma once
#include "cpu/cpu6510.h"
#include "drive/via.h"

class CPU1541 : public CPU6510 {
  public:
    CPU1541();
    void disassembleTrap() override;
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    void cycle() override;
    void reset() override;
    void jam() override;
    // The bus cycle with every access shown to the monitor, out of line.
    [[gnu::noinline]] void watchedCycle();

    void requestReset();
    void atnChanged();
    void wakeOnAtn();

    uint8_t driveBusLevels = 0xC0; // bit 6 CLK, bit 7 DATA; 1 = released; other bits 0
    bool driveIdle = false;        // the drive sleeps in its idle trap
    bool viaIrqPending = false;    // VIA 2 timer 1 has requested an interrupt
    bool resetRequest = false;     // reset at the next instruction boundary
    ViaRegisters via1;             // $1800: serial bus
    ViaRegisters via2;             // $1C00: drive mechanics

  private:
    struct DriveBus;
    struct WatchedDriveBus; // the same map, shown to the monitor
    void recomputeBusLevels();
    // Only VIA 2's timer 1 can interrupt the drive CPU. Runs every drive
    // cycle, so it stays in line.
    void advanceViaTimers() {
        via1.advanceTimersOneCycle();
        if (via2.advanceTimersOneCycle() && (via2.ier & VIA_IFR_T1)) {
            viaIrqPending = true;
            driveIdle = false;
        }
    }
    void runTrap(uint8_t trap);
    uint8_t readSerialPort() const;
    uint8_t readVia1(uint8_t reg);
    void writeVia1(uint8_t reg, uint8_t value);
    uint8_t readVia2(uint8_t reg);
    void writeVia2(uint8_t reg, uint8_t value);
    void writeMechanicsPort(uint8_t value);
};

extern CPU1541 cpu1541;
