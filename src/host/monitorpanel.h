// The monitor half of a debugger window, the same in both front ends: the
// command line and its transcript, the memory view with its address and
// RAM-under-ROM switch, the listing's start, the step buttons and the
// breakpoint list with its form. A front end puts the texts into its
// controls and hands over what the user typed or chose; every answer and
// error goes into the transcript.
#pragma once
#include "host/debugview.h"
#include "host/monitorconsole.h"

#include <string>
#include <vector>

class CPU6510;

// The breakpoint form's fields as typed: addresses and the value in hex,
// the raster line and cycle in decimal, conditions as "A=05 X=10".
struct BreakpointForm {
    enum Kind : uint8_t { PC, RASTER, ACCESS };
    Kind kind = PC;
    std::string address, end; // PC, or the access range (end empty: one address)
    std::string line, cycle;
    uint8_t access = ACCESS_READ | ACCESS_WRITE;
    std::string value; // access: only this byte (empty: any)
    std::string conditions;
};

// The choices of the form's two lists, in their order.
inline constexpr const char* kBreakpointKinds[3] = {"PC", "Raster", "Access"};
inline constexpr const char* kAccessKinds[3] = {"read", "write", "read/write"};
inline constexpr uint8_t kAccessBits[3] = {ACCESS_READ, ACCESS_WRITE, ACCESS_READ | ACCESS_WRITE};

class MonitorPanel {
  public:
    static constexpr int kMemoryRows = 16; // of eight bytes
    static constexpr size_t kTranscriptLimit = 32768;

    explicit MonitorPanel(CPU6510& cpu);

    // ---- the command line ----
    // Runs `line` on the stopped machine; the transcript gets "> line" and
    // what it printed. resume: the window closes and the machine runs on.
    ConsoleOutcome command(const std::string& line);
    const std::string& transcript() const { return log; }

    // ---- the listing and the registers ----
    // The view with the listing from its start (the current instruction
    // while following the PC); also kept for runToRow.
    const DebugView& readView();
    const DebugView& trace(DebugTrace step); // the trace buttons: steps follow the PC
    bool disassembleFrom(const std::string& address);
    void followPc() { listingStart = -1; }
    ConsoleOutcome stepOver() { return step("n"); }
    ConsoleOutcome stepOut() { return step("ret"); }
    ConsoleOutcome runToRow(int row); // the listing row's address, as read last

    // ---- memory ----
    std::string memoryText() const; // kMemoryRows lines, LF-separated
    bool goToMemory(const std::string& address);
    bool editByte(const std::string& address, const std::string& value);
    bool hasRamUnderRom() const { return which == MonitorCpu::C64; }
    void setRamUnderRom(bool on) { monitor.showRamUnderRom = on; } // the 1541's map has none
    bool ramUnderRom() const { return monitor.showRamUnderRom; }
    uint16_t memoryAddress() const { return memoryStart; }

    // ---- breakpoints (of both CPUs, as `bl` lists them) ----
    std::vector<std::string> breakpointRows() const;
    bool addBreakpoint(const BreakpointForm& form);
    bool removeBreakpointRow(int row);

    CPU6510& cpu;
    const MonitorCpu which;

  private:
    ConsoleOutcome step(const std::string& line);
    void note(const std::string& text);
    bool fail(const std::string& why);

    std::string log;
    int32_t listingStart = -1; // -1: from the current instruction
    uint16_t memoryStart = 0;
    DebugView view{};
};
