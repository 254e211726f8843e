#include "cpu/cpuc64.h"
#include "core/inlining.h"
#include "core/memory.h"
#include "cpu/microops.h"
#include "monitor/monitor.h"
#include "video/vic.h"

namespace {
// The C64 memory map and the VIC's BA line, bound without virtual calls.
// Plain memory is found through the page tables that updateBanking() keeps;
// only the port and the I/O area go through the decoder's call.
struct C64Bus {
    // (The page arithmetic in unsigned: the 16-bit forms cost extra extensions.
    // A 16-bit address has no page number above 255.)
    static uint8_t read(CPU6510& cpu, uint16_t address) {
        return readIn(static_cast<CPUC64&>(cpu), unsigned(address) >> 8, address);
    }
    static uint8_t readIn(CPUC64& c64, unsigned page, uint16_t address) {
        if (const uintptr_t base = c64.readBases[page])
            return *reinterpret_cast<const uint8_t*>(base + address);
        return c64.CPUC64::read(address);
    }
    static void write(CPU6510& cpu, uint16_t address, uint8_t value) {
        CPUC64& c64 = static_cast<CPUC64&>(cpu);
        const unsigned at = address;
        if (const uintptr_t base = c64.writeBases[at >> 8]) {
            *reinterpret_cast<uint8_t*>(base + at) = value;
            return;
        }
        c64.CPUC64::write(address, value);
    }
    static bool isStalled(CPU6510&) { return vic.baLow != 0; }
    static MicroOp atBoundary(CPU6510& cpu) { return static_cast<CPUC64&>(cpu).boundaryStep(); }
};
// The unwatched bus also reads at pc by itself: the page comes straight from
// pc's high byte. (The watched bus keeps the plain read, which it shows to
// the monitor.)
struct C64BusAtPc : C64Bus {
    static uint8_t readAtPc(CPU6510& cpu) {
        CPUC64& c64 = static_cast<CPUC64&>(cpu);
        return readIn(c64, c64.pcHigh, c64.pc);
    }
};
// The same map while an access watchpoint is set: every CPU access is shown
// to the monitor.
using WatchedC64Bus = MonitorWatchedBus<C64Bus, MonitorCpu::C64>;
} // namespace

CPUC64::CPUC64() = default;

// At an instruction boundary decide what this cycle starts. The chips raise
// their requests before the CPU's step in the same machine cycle, so a
// request is honoured only from the second cycle after it was raised: the
// lines count as they stood at the end of the instruction's second-to-last
// cycle.
MicroOp CPUC64::boundaryStep() {
    if (nmiPending && cycles - nmiCycle >= 2) {
        nmiPending = false;
        return MicroOp::NmiOpcodeRead;
    }
    if (irqInputs != 0 && irqAtPoll()) return MicroOp::IrqOpcodeRead;
    return MicroOp::FetchPolled;
}

// The machine's own CPU (a plain CPUC64) takes its bus directly, whose
// engine step makes the boundary decision itself; any other instance, such
// as a test's bus, keeps its overrides.
ORVANEL_FLATTEN void CPUC64::cycle() {
    if (this == &cpuC64) {
        if (monitorWatchesAccess) [[unlikely]]
            watchedCycle();
        else
            unwatchedCycle();
        return;
    }
    if (microOp == MicroOp::Fetch) microOp = boundaryStep();
    CPU6510::cycle();
}

ORVANEL_FLATTEN void CPUC64::unwatchedCycle() {
    execute<C64BusAtPc>();
}

void CPUC64::watchedCycle() {
    execute<WatchedC64Bus>();
}

void CPUC64::reset() {
    baseReset();
    ram = c64Ram;
    portDirection = portData = portCharged = 0; // the reset makes every port line an input
    write(0x0000, 0x2F);                        // CPU port direction
    write(0x0001, 0xF7);                        // CPU port data
    pc = readWord(0xFFFC);
    irqVic = irqCia = irqFalling = nmiLine = nmiPending = false;
    nmiSources = 0;
    prevIFlag = 0;
    irqCycle = nmiCycle = irqFallCycle = 0;
}

bool CPUC64::isStalled() {
    return vic.baLow;
}

// The IRQ line as the poll saw it: risen by the end of the second-to-last
// cycle and not fallen before the last one (a read in the last cycle that
// acknowledges the source does not cancel the interrupt), and not masked.
bool CPUC64::irqAtPoll() {
    if (!(irqVic | irqCia) && cycles - irqFallCycle > 1) {
        irqFalling = false;
        return false;
    }
    return irqMaskForPoll() == 0 && cycles - irqCycle >= 2;
}

// The IRQ input is the OR of both sources; irqCycle marks its rising edge.
void CPUC64::setIrqCia() {
    if (irqVic) {
        irqCia = true;
        return;
    }
    if (!irqCia) irqCycle = cycles;
    irqCia = true;
}
void CPUC64::clearIrqCia() {
    if (irqCia && !irqVic) lineFell();
    irqCia = false;
}
void CPUC64::setIrqVic() {
    if (!irqVic && !irqCia) irqCycle = cycles;
    irqVic = true;
}
void CPUC64::clearIrqVic() {
    if (irqVic && !irqCia) lineFell();
    irqVic = false;
}

// NMI is edge-triggered: only a rising line latches a request.
void CPUC64::setNmi(uint8_t source) {
    if (!nmiLine) {
        nmiPending = true;
        nmiCycle = cycles;
    }
    nmiSources |= source;
    nmiLine = true;
}
void CPUC64::clearNmi(uint8_t source) {
    nmiSources &= uint8_t(~source);
    nmiLine = nmiSources != 0;
}
