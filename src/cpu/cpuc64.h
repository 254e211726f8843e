// CPUC64: the C64's 6510 with the C64 memory map, CPU port and interrupt inputs.
#pragma once
#include "cpu/cpu6510.h"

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
    uint8_t irqMaskForPoll();

    void setIrqCia();
    void clearIrqCia();
    void setIrqVic();
    void clearIrqVic();
    void setNmi();
    void clearNmi();

    bool basicVisible = true;
    bool kernalVisible = true;
    bool charRomVisible = false;
    bool ioVisible = true;
    bool irqVic = false;
    bool irqCia = false;
    bool nmiLine = false;
    bool nmiPending = false;
};

extern CPUC64 cpuC64;
extern uint8_t idToggle;
