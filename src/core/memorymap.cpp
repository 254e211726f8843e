// The C64 address decoder as seen by its CPU, driven by the 6510 port.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "sound/sid.h"
#include "video/vic.h"

namespace {
// The banked areas by page: BASIC ROM, the I/O or character ROM area, KERNAL ROM.
constexpr unsigned kBasicPages = 0xA0, kIoPages = 0xD0, kKernalPages = 0xE0;
constexpr unsigned kBasicPageCount = 32, kIoPageCount = 16, kKernalPageCount = 32;

// The base for the pages of a block whose first page is page `first` of the
// map: the block's host address less that of the page in the map (integer
// arithmetic: for a ROM the result points before the block). 0 while the
// block is not allocated.
uintptr_t baseOf(const uint8_t* block, unsigned first) {
    return block ? reinterpret_cast<uintptr_t>(block) - first * 256u : 0;
}
} // namespace

void CPUC64::updateBanking() {
    // Input lines of the port float high.
    const uint8_t v = uint8_t(~portDirection | portData);
    const bool loram = v & 0x01, hiram = v & 0x02, charen = v & 0x04;
    basicVisible = loram && hiram;
    kernalVisible = hiram;
    charRomVisible = (loram || hiram) && !charen;
    ioVisible = (loram || hiram) && charen;

    // Every page but the port's is RAM unless banked below; writes under a
    // visible ROM reach the RAM too.
    const uintptr_t ram = baseOf(c64Ram, 0);
    if (pagedRam != c64Ram) {
        pagedRam = c64Ram;
        for (unsigned page = 1; page < 256; ++page)
            readBases[page] = writeBases[page] = ram;
    }
    const uintptr_t basic = basicVisible ? baseOf(basicRom, kBasicPages) : ram;
    for (unsigned page = kBasicPages; page < kBasicPages + kBasicPageCount; ++page)
        readBases[page] = basic;
    const uintptr_t io = charRomVisible ? baseOf(charRom, kIoPages) : ioVisible ? 0 : ram;
    for (unsigned page = kIoPages; page < kIoPages + kIoPageCount; ++page) {
        readBases[page] = io;
        writeBases[page] = ioVisible ? 0 : ram;
    }
    const uintptr_t kernal = kernalVisible ? baseOf(kernalRom, kKernalPages) : ram;
    for (unsigned page = kKernalPages; page < kKernalPages + kKernalPageCount; ++page)
        readBases[page] = kernal;
}

// Output bits read the data register. Inputs 0-2 and 4 are pulled up;
// inputs 3 and 5-7 read the charge their last driven level left on the pin
// until it has leaked away.
uint8_t CPUC64::readPortPins() {
    for (uint8_t bit = 0; bit < 8; ++bit) {
        const uint8_t mask = uint8_t(1u << bit);
        if ((portCharged & mask) && cycles - portChargedAt[bit] >= kPortFadeCycles)
            portCharged &= uint8_t(~mask);
    }
    const uint8_t inputs = uint8_t(~portDirection);
    return uint8_t((portData & portDirection) | (inputs & (kPortPulledUp | portCharged)));
}

// A bit that turns from output to input keeps its driven level as a charge.
// The port registers sit in front of RAM: the CPU's write cycle still
// reaches the RAM underneath, with what the bus carries then, the byte the
// VIC fetched in this cycle's phi1.
void CPUC64::writePort(uint16_t address, uint8_t value) {
    if (address == 0x0000) {
        const uint8_t nowInputs = uint8_t(portDirection & ~value & kPortFloating);
        for (uint8_t bit = 0; bit < 8; ++bit)
            if (nowInputs & (1u << bit)) portChargedAt[bit] = cycles;
        portCharged = uint8_t((portCharged & ~nowInputs & ~value) | (nowInputs & portData));
        portDirection = value;
    } else {
        portData = value;
    }
    c64Ram[address] = vic.phi1Data;
    updateBanking();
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
    if (address == 0x0000) return portDirection;
    if (address == 0x0001) return readPortPins();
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
        writePort(address, value);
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
