// The headless run: options, the run itself and the text views it prints.
#pragma once
#include "video/frame.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

enum : int {
    kExitOk = 0,
    kExitLoadFailed = 1,
    kExitUsage = 2,
    kExitLimit = 3, // --until-jam / --exit-on-d7ff did not trigger in time
};

struct RunnerOptions {
    std::string romDir = ".";
    std::string cyclesText, framesText, pcText;
    std::vector<std::string> loadBins, pokes;
    bool untilJam = false, exitOnD7ff = false, printCpu = false, screenText = false;
    bool verbose = false; // the host's diagnostic notes on stderr
    std::string screenshot, audio, keyText, autostart, mount;
    std::string monitorScript;     // monitor commands run at the start
    std::string saveState;         // the machine's state at the end of the run
    std::string loadState;         // a state to start from instead of the reset
    std::string ciaModel = "6526"; // or "6526A"
    std::string sidModel;          // "6581" (default) or "8580"
};

int runHeadless(const RunnerOptions& options, std::ostream& out, std::ostream& err);

// Decimal, 0x... or $...; false for anything else or a value above max.
bool parseNumber(const std::string& text, uint64_t max, uint64_t& value);

// The 40 x 25 text screen of the VIC's video matrix, one line per row with
// trailing blanks trimmed.
std::string screenText();
char screenCodeChar(uint8_t code);

// "PC=.... A=.. ..." and the current instruction disassembled.
std::string cpuReport();
