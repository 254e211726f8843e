// The C64 address decoder as seen by its CPU, driven by the 6510 port.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "sound/sid.h"
#include "video/vic.h"

void CPUC64::updateBanking() {
    // Input lines of the port float high.
    const uint8_t v = uint8_t(~c64Ram[0] | c64Ram[1]);
    const bool loram = v & 0x01, hiram = v & 0x02, charen = v & 0x04;
    basicVisible = loram && hiram;
    kernalVisible = hiram;
    charRomVisible = (loram || hiram) && !charen;
    ioVisible = (loram || hiram) && charen;
}

namespace {
void writeSidArea(uint16_t address, uint8_t value) {
    if (address == 0xD7FF && theApp.exitOnD7ff) {
        // A test program reports its verdict; the runner ends the run.
        theApp.d7ffValue = value;
        emulationRunning.store(false, std::memory_order_release);
        theApp.endSliceAfterThisCycle();
        return;
    }
    sid.writeRegister(address & 0x1F, value, theApp.machineCycles);
}
} // namespace

uint8_t CPUC64::read(uint16_t address) {
    if (address == 0x0000) return c64Ram[0];
    if (address == 0x0001) {
        // Output bits read the data register; inputs 0, 1, 2 and 4 are pulled up.
        return uint8_t((c64Ram[1] & c64Ram[0]) | (~c64Ram[0] & 0x17));
    }
    if (address >= 0xA000 && address < 0xC000)
        return basicVisible ? basicRom[address - 0xA000] : c64Ram[address];
    if (address >= 0xD000 && address < 0xE000) {
        if (charRomVisible) return charRom[address - 0xD000];
        if (!ioVisible) return c64Ram[address];
        if (address < 0xD400) return vic.readRegister(address & 0x3F);
        if (address < 0xD800) return sid.readRegister(address & 0x1F, theApp.machineCycles);
        if (address < 0xDC00) return colorRam[address - 0xD800];
        if (address < 0xDD00) return cia1.readRegister(address & 0x0F);
        if (address < 0xDE00) return cia2.readRegister(address & 0x0F);
        if (address >= 0xDFFE && theApp.idRegistersEnabled.load(std::memory_order_relaxed)) {
            if (address == 0xDFFE) return 0x53;
            idToggle = uint8_t(1 - idToggle);
            return idToggle ? 0x55 : 0xAA;
        }
        // Nothing drives the bus at the expansion port's I/O areas: it still
        // carries the byte the VIC fetched in this cycle's φ1.
        return vic.phi1Data;
    }
    if (address >= 0xE000) return kernalVisible ? kernalRom[address - 0xE000] : c64Ram[address];
    return c64Ram[address];
}

void CPUC64::write(uint16_t address, uint8_t value) {
    if (address <= 0x0001) {
        c64Ram[address] = value;
        updateBanking();
        return;
    }
    if (address >= 0xD000 && address < 0xE000 && ioVisible) {
        if (address < 0xD400)
            vic.writeRegister(address & 0x3F, value);
        else if (address < 0xD800)
            writeSidArea(address, value);
        else if (address < 0xDC00)
            colorRam[address - 0xD800] = value;
        else if (address < 0xDD00)
            cia1.writeRegister(address & 0x0F, value);
        else if (address < 0xDE00)
            cia2.writeRegister(address & 0x0F, value);
        // $DE00-$DFFF: nothing is connected, the write goes nowhere.
        return;
    }
    c64Ram[address] = value; // also under a visible ROM
}
