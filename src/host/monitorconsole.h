// The debugger windows' command line, the same in both front ends: runs a
// monitor command on the stopped machine and carries out what it asks of
// the run. Steps (z, n, ret, to) run here, on the caller's thread, with the
// emulation thread stopped; `g` and `x` leave it to the front end to close
// the debugger and let the emulation thread go on.
#pragma once
#include "monitor/monitor.h"

#include <string>

class CPU6510;

struct ConsoleOutcome {
    std::string output;   // what the command printed, then any stop
    bool resume = false;  // close the debugger and run on (g, x)
    bool refresh = false; // the machine moved: show registers and listing anew
};

ConsoleOutcome runConsoleCommand(CPU6510& cpu, const std::string& line);

MonitorCpu monitorCpuOf(const CPU6510& cpu);

// A breakpoint hit while the emulation thread runs opens (through the
// window thread's queue) the debugger of the CPU that stopped. The GUIs
// install it at start.
void installMonitorStopNotice();

// Before the emulation thread starts again after the debugger: the
// monitor's per-cycle look is installed only while something is armed.
void monitorBeforeResume();

// A step that has not reached its stop after this many machine cycles (one
// second of emulated time) ends there, so that stepping over a routine that
// waits for a key gives control back.
constexpr uint32_t kConsoleStepLimit = 985248;
