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

// The CPU port's lines: bits 0-2 (banking) and 4 (cassette sense) are
// pulled up on the board; bits 3, 5, 6 and 7 float and hold the level they
// last drove for about 0.2 s of machine time.
constexpr uint8_t kPortPulledUp = 0x17;
constexpr uint8_t kPortFloating = 0xE8;
constexpr uint32_t kPortFadeCycles = 197050; // 0.2 s at 985 248 Hz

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
    // The machine's own CPU on its bus with no access shown to the monitor:
    // for the clock's slice loop, which runs a slice on the stepped path
    // instead while an access watchpoint is set.
    void unwatchedCycle();

    void updateBanking();
    uint8_t readPortPins();
    void writePort(uint16_t address, uint8_t value);
    bool irqAtPoll();
    // What an instruction boundary starts: the opcode fetch or an interrupt.
    MicroOp boundaryStep();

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
    // The same map by 256-byte page, as the machine's own bus looks it up:
    // where a CPU read or write of the page lands when that is plain memory
    // (RAM, a visible ROM for reads), as the host address that the CPU's
    // whole address is added to; 0 where the decoder must look closer (the
    // port at $00/$01, the I/O area). Kept by updateBanking().
    uintptr_t readBases[256] = {};
    uintptr_t writeBases[256] = {};
    uint8_t* pagedRam = nullptr; // the RAM the fixed pages point into
    // The first byte of a page as a read or a write of it finds it; null
    // where the decoder decides.
    const uint8_t* readPage(unsigned page) const {
        return readBases[page] ? reinterpret_cast<const uint8_t*>(readBases[page] + page * 256u)
                               : nullptr;
    }
    uint8_t* writePage(unsigned page) const {
        return writeBases[page] ? reinterpret_cast<uint8_t*>(writeBases[page] + page * 256u)
                                : nullptr;
    }
    // The IRQ sources and the falling line, which the poll at every
    // instruction boundary first looks at together (the fourth byte is
    // never written).
    union {
        struct {
            bool irqVic;
            bool irqCia;
            bool irqFalling; // the line fell; the next poll may still see it
        };
        uint32_t irqInputs = 0;
    };
    bool nmiLine = false;   // some source holds NMI low
    uint8_t nmiSources = 0; // NmiSource bits of those that do
    // The on-chip port at $00 (direction, 1 = output) and $01 (data).
    uint8_t portDirection = 0;
    uint8_t portData = 0;
    uint8_t portCharged = 0;        // input bits still holding a driven 1
    uint32_t portChargedAt[8] = {}; // when each bit last turned input
    uint32_t irqFallCycle = 0;      // when the combined IRQ line last went inactive

  private:
    void lineFell() {
        irqFalling = true;
        irqFallCycle = cycles;
    }
};

extern CPUC64 cpuC64;
extern uint8_t idToggle;
