// What the debugger shows of a stopped machine, as text, for either CPU:
// sixteen instructions from the current one, the stack page, the registers
// and flags, and the VIC's raster position. Each front end only puts these
// texts into its own controls.
#pragma once
#include <cstdint>

class CPU6510;

struct DebugView {
    static constexpr int kDisasmRows = 16;
    static constexpr int kStackRows = 256;

    struct DisasmRow {
        char address[8]; // "C000 "; the next instruction to execute marked ">C000"
        char bytes[16];  // "AD 20 D0 "
        char text[80];   // the disassembler's text
    };
    struct StackRow {
        char address[8]; // "01FF", top down
        char value[4];
    };
    // Flag boxes in the dialog's order: C, Z, I, D, V, N.
    static constexpr uint8_t kFlagBits[6] = {0x01, 0x02, 0x04, 0x08, 0x40, 0x80};

    DisasmRow disasm[kDisasmRows];
    uint16_t rowAddress[kDisasmRows]; // where each row's instruction starts (run to cursor)
    StackRow stack[kStackRows];
    char a[4], x[4], y[4], s[4], p[4];
    char pc[8];          // the listing's first, marked row: the instruction under way or next
    char opcodeCycle[8]; // 0 right after the opcode fetch
    bool flags[6];
    char lineCycle[8], rasterLine[8], rowCounter[8], baLow[4];
};

// What both debugger dialogs show besides the view: their title, the
// columns of the two lists and the text a listing row holds until the first
// read.
// "Debugger - C64" or "Debugger - 1541": which machine the window inspects.
const char* debuggerTitle(const CPU6510* cpu);
struct DebugColumn {
    const char* heading;
    int width; // pixels
};
inline constexpr DebugColumn kDisasmColumns[3] = {{"Address", 50}, {"OpCode", 70}, {"ASM", 150}};
inline constexpr DebugColumn kStackColumns[2] = {{"Address", 40}, {"Data", 30}};
inline constexpr char kDisasmPlaceholder[] = "TEST";

// The two trace buttons: one instruction to the next opcode fetch, or one
// machine cycle.
enum class DebugTrace : uint8_t { opcode, cycle };

// The instruction under way, or the next one when the CPU is about to fetch
// (where a breakpoint or a step stops it): the listing's marked row.
uint16_t currentInstruction(const CPU6510& cpu);

// Reads the view; the listing goes through the CPU's own memory map (with a
// CPU read's side effects) and follows instruction lengths, not the flow.
// It starts at the current instruction, or at `listingStart` (0-$FFFF) with
// the current instruction's row marked if it is among them.
void readDebugView(CPU6510& cpu, DebugView& view, int32_t listingStart = -1);

// Steps the stopped machine as the button asks, then reads the view afresh.
void traceAndReadDebugView(CPU6510& cpu, DebugTrace trace, DebugView& view);
