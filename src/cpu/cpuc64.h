// CPUC64: the C64's 6510 with the C64 memory map, CPU port and interrupt inputs.
#pragma once
#include "cpu/cpu6510.h"

// What pulls the NMI line low: CIA 2's interrupt output and the RESTORE
// key's one-shot, open collector, so the line is their wired-OR. The input
// is edge-triggered: a source that pulls while another already holds the
// line low gives no new NMI.
enum NmiSource : uint8_t {
    NMI_CIA2 = 1,
    NMI_RESTORE_KEY = 2,
};

class CPUC64 : public CPU6510 {
  public:
    CPUC64();
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    void cycle() override;
    void reset() override;
    bool isStalled() override;
    // The bus cycle with every access shown to the monitor, kept out of
    // line so the plain cycle's code stays as it is.
    [[gnu::noinline]] void watchedCycle();

    void updateBanking();
    bool irqAtPoll();
    MicroOp pollAtBoundary();

    void setIrqCia();
    void clearIrqCia();
    void setIrqVic();
    void clearIrqVic();
    void setNmi(uint8_t source = NMI_CIA2);
    void clearNmi(uint8_t source = NMI_CIA2);

    bool basicVisible = true;
    bool kernalVisible = true;
    bool charRomVisible = false;
    bool ioVisible = true;
    bool irqVic = false;
    bool irqCia = false;
    bool nmiLine = false;   // some source holds NMI low
    uint8_t nmiSources = 0; // NmiSource bits of those that do
    bool irqFalling = false;   // the line fell; the next poll may still see it
    uint32_t irqFallCycle = 0; // when the combined IRQ line last went inactive

  private:
    void lineFell() {
        irqFalling = true;
        irqFallCycle = cycles;
    }
};

extern CPUC64 cpuC64;
extern uint8_t idToggle;
