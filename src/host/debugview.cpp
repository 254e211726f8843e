/*
 * Turns the state of a CPU, its memory and the VIC's raster into fixed-size text. Each read
 * refills the whole view: first the listing, by running the CPU's own disassembler row by row,
 * then the stack page, registers and raster position. One address, worked out at the start, serves
 * both as the listing's mark and as the program counter shown. A trace steps the machine before it
 * reads, and its listing starts at the current instruction again.
 */
#include "host/debugview.h"

#include "core/machine.h"
#include "cpu/cpu6510.h"
#include "drive/cpu1541.h"
#include "video/vic.h"

#include <cstdio>

uint16_t currentInstruction(const CPU6510& cpu) {
    const bool aboutToFetch = cpu.microOp == MicroOp::Fetch || cpu.microOp == MicroOp::FetchPolled;
    return aboutToFetch ? cpu.pc : cpu.instrAddr;
}

void readDebugView(CPU6510& cpu, DebugView& view, int32_t listingStart) {
    const uint16_t current = currentInstruction(cpu);
    // Any negative start selects the current instruction, since 0 is a real address.
    cpu.disasmAddr = listingStart < 0 ? current : uint16_t(listingStart);
    for (int i = 0; i < DebugView::kDisasmRows; ++i) {
        DebugView::DisasmRow& row = view.disasm[i];
        const uint16_t start = cpu.disasmAddr;
        view.rowAddress[i] = start;
        // Only an exact match is marked: with current at $C001, a row that starts at $C000 and
        // covers it stays unmarked.
        std::snprintf(row.address, sizeof row.address, start == current ? ">%04X" : "%04X ",
                      unsigned(start));
        const uint8_t opcode = cpu.read(start);
        // The handler leaves its text in disasmText and moves disasmAddr past the instruction. The
        // byte loop below needs that end address, and the next row starts from it.
        cpu.disasmTable[opcode](cpu);
        int used = 0;
        row.bytes[0] = '\0';
        // Comparing with != lets the address wrap: three bytes from $FFFF are read at $FFFF, $0000
        // and $0001, stopping at $0002.
        for (uint16_t a = start; a != cpu.disasmAddr && used + 3 < int(sizeof row.bytes); ++a)
            used += std::snprintf(row.bytes + used, sizeof row.bytes - used, "%02X ",
                                  unsigned(cpu.read(a)));
        std::snprintf(row.text, sizeof row.text, "%s", cpu.disasmText);
    }

    // The whole stack page from the top down, whatever S is.
    for (int i = 0; i < DebugView::kStackRows; ++i) {
        const uint16_t address = uint16_t(0x01FF - i);
        std::snprintf(view.stack[i].address, sizeof view.stack[i].address, "%04X",
                      unsigned(address));
        std::snprintf(view.stack[i].value, sizeof view.stack[i].value, "%02X",
                      unsigned(cpu.read(address)));
    }

    std::snprintf(view.a, sizeof view.a, "%02X", unsigned(cpu.a));
    std::snprintf(view.x, sizeof view.x, "%02X", unsigned(cpu.x));
    std::snprintf(view.y, sizeof view.y, "%02X", unsigned(cpu.y));
    // The program counter has already moved past a fetched opcode; the
    // user steps by instructions, so the marked one is shown.
    std::snprintf(view.pc, sizeof view.pc, "%04X", unsigned(current));
    std::snprintf(view.s, sizeof view.s, "%02X", unsigned(cpu.s));
    std::snprintf(view.p, sizeof view.p, "%02X", unsigned(cpu.p));
    // A counter of 1 is shown as 0.
    std::snprintf(view.opcodeCycle, sizeof view.opcodeCycle, "%d", int(cpu.opcodeCycle) - 1);
    for (int i = 0; i < 6; ++i)
        view.flags[i] = (cpu.p & DebugView::kFlagBits[i]) != 0;

    std::snprintf(view.lineCycle, sizeof view.lineCycle, "%d", int(int16_t(lineCycle)));
    std::snprintf(view.rasterLine, sizeof view.rasterLine, "%d", int(vic.rasterLine));
    std::snprintf(view.rowCounter, sizeof view.rowCounter, "%d", int(vic.rc));
    std::snprintf(view.baLow, sizeof view.baLow, "%d", vic.baLow ? 1 : 0);
}

void traceAndReadDebugView(CPU6510& cpu, DebugTrace trace, DebugView& view) {
    theApp.debugStep(cpu, trace == DebugTrace::cycle);
    readDebugView(cpu, view);
}

const char* debuggerTitle(const CPU6510* cpu) {
    return cpu == &cpu1541 ? "Debugger - 1541" : "Debugger - C64";
}
