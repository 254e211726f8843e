#include "headless/runner.h"

#include "cia/cia.h"
#include "core/loadresult.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/pathfacts.h"
#include "core/romfiles.h"
#include "core/savestate.h"
#include "cpu/cpuc64.h"
#include "headless/capture.h"
#include "headless/keytext.h"
#include "host/diagnostics.h"
#include "monitor/monitor.h"
#include "video/vic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

bool parseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    std::string digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.size() > 1 && digits[0] == '$') {
        digits = digits.substr(1);
        base = 16;
    }
    if (digits.empty() || digits.size() > 16) return false;
    uint64_t result = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (result > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        result = result * uint64_t(base) + uint64_t(d);
    }
    if (result > max) return false;
    value = result;
    return true;
}

char screenCodeChar(uint8_t code) {
    code &= 0x7F; // reverse video shows as the plain character
    if (code < 32) return "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[#]^<"[code];
    if (code < 64) return char(code);
    return '.';
}

std::string screenText() {
    // The video matrix: VIC bank from CIA 2 port A (inputs read high, so
    // they select bank 0), matrix base from $D018.
    const uint16_t bank = uint16_t(~cia2.readRegister(0) & 3);
    const uint16_t base = uint16_t(bank * 0x4000 + (vic.readRegister(0x18) >> 4) * 0x400);
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int col = 0; col < 40; ++col)
            line += screenCodeChar(c64Ram[uint16_t(base + row * 40 + col)]);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

std::string cpuReport() {
    char line[128];
    std::snprintf(line, sizeof line, "PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X CYC=%u\n",
                  cpuC64.pc, cpuC64.a, cpuC64.x, cpuC64.y, cpuC64.s, cpuC64.p, cpuC64.cycles);
    std::string report = line;
    cpuC64.disasmAddr = cpuC64.pc;
    const uint8_t opcode = cpuC64.read(cpuC64.disasmAddr);
    cpuC64.disasmTable[opcode](cpuC64);
    std::snprintf(line, sizeof line, "%04X  %s\n", cpuC64.pc, cpuC64.disasmText);
    return report + line;
}

namespace {
// A jump or taken branch back to its own address, the usual end of a test,
// or a KIL that halted the CPU.
bool cpuJammed() {
    if (cpuC64.microOp == MicroOp::Halted) return true;
    if (cpuC64.microOp != MicroOp::Fetch || cpuC64.pc != cpuC64.instrAddr) return false;
    const uint8_t op = cpuC64.opcode;
    return op == 0x4C || op == 0x6C || (op & 0x1F) == 0x10;
}

// The runner's per-cycle watch: the CPU jumping to itself or halted (--until-jam)
// and the monitor's breakpoints.
bool watchUntilJam = false;
bool runnerWatch() {
    if (monitor.armed() && monitor.afterCycle()) return true;
    return watchUntilJam && cpuJammed();
}

// Runs the emulation thread until it stops by itself at machine cycle `until`
// (or earlier through a watch), then completes the hand-over.
void runUntil(uint64_t until) {
    if (theApp.machineCycles >= until) return;
    theApp.stopAtCycle.store(until, std::memory_order_relaxed);
    theApp.startEmulation();
    while (emulationRunning.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    theApp.stopEmulation();
    theApp.stopAtCycle.store(0, std::memory_order_relaxed);
}

// A scripted monitor session: the commands run up to the first one that
// lets the machine go; each breakpoint hit prints the stop, the register
// line and the instruction, then the script goes on from there.
struct MonitorSession {
    std::vector<std::string> lines;
    size_t next = 0;
    bool exited = false;
    std::ostream* out = nullptr;

    // Runs commands until one lets the machine go (true) or `x` (false).
    bool runCommands() {
        while (!exited && next < lines.size()) {
            const CMonitor::Result r = monitor.execute(lines[next++]);
            *out << r.output;
            if (r.request == CMonitor::Request::EXIT)
                exited = true;
            else if (r.request != CMonitor::Request::NONE)
                return true;
        }
        return !exited;
    }
    void reportStop() {
        const MonitorStop stop = monitor.lastStop;
        monitor.lastStop.hit = false;
        std::string instruction;
        const CPU6510& chip = monitorChip(stop.cpu);
        monitor.disassembleLine(stop.cpu, chip.pc, instruction);
        *out << "stop: " << stop.reason << "\n"
             << monitor.registerLine(stop.cpu) << "\n"
             << instruction << "\n";
    }
};
MonitorSession* session = nullptr;

// Runs to `until`, through every monitor stop on the way; false once the
// script has left the monitor with `x` (the run ends there).
bool runThrough(uint64_t until) {
    for (;;) {
        runUntil(until);
        if (!session || !monitor.lastStop.hit) return true;
        session->reportStop();
        if (!session->runCommands()) return false;
        if (theApp.machineCycles >= until) return true;
    }
}

// The KERNAL waits at the BASIC prompt by reading its keyboard buffer's
// count over and over; nothing reads it while the machine boots.
constexpr uint16_t kKeyCount = 0x00C6;
// A machine that never polls (a program of its own) is typed at after the
// time a real KERNAL needs to reach READY at the latest.
constexpr uint64_t kLatestPromptFrames = 150;

// Runs until the C64 CPU reads the keyboard buffer's count, or to `limit`.
bool runToKeyboardPoll(uint64_t limit) {
    Breakpoint poll;
    poll.kind = Breakpoint::ACCESS;
    poll.cpu = MonitorCpu::C64;
    poll.start = poll.end = kKeyCount;
    poll.access = ACCESS_READ;
    const uint32_t number = monitor.addBreakpoint(poll);
    bool (*const savedWatch)() = theApp.runWatch;
    theApp.runWatch = runnerWatch;
    bool going = true;
    while (theApp.machineCycles < limit) {
        runUntil(limit);
        if (!monitor.lastStop.hit) break;
        if (monitor.lastStop.breakpoint == number) {
            monitor.lastStop.hit = false;
            break;
        }
        if (!session) break;
        session->reportStop(); // a breakpoint of the script's own
        if (!session->runCommands()) {
            going = false;
            break;
        }
    }
    monitor.removeBreakpoint(number);
    theApp.runWatch = savedWatch;
    return going;
}

// Runs frame by frame until the start command Auto Load queued is typed
// and the KERNAL has taken its last key from the buffer.
bool runToAutostartTyped(uint64_t end) {
    while (theApp.machineCycles < end &&
           (theApp.typedTextCount.load() != 0 || c64Ram[kKeyCount] != 0))
        if (!runThrough(std::min<uint64_t>(end, theApp.machineCycles + kCyclesPerFrame)))
            return false;
    return true;
}

// Types the text through the key router one key at a time, stopping the
// machine at frame boundaries to do so, like a user at the keyboard: once
// the machine waits at the prompt, or after Auto Load's own command.
bool runKeyText(const std::string& text, uint64_t end, bool afterAutostart) {
    if (text.empty()) return true;
    if (afterAutostart
            ? !runToAutostartTyped(end)
            : !runToKeyboardPoll(std::min<uint64_t>(end, kLatestPromptFrames * kCyclesPerFrame)))
        return false;
    KeyTextTyper typer(text);
    uint64_t frame = 0;
    while (!typer.done() && theApp.machineCycles < end) {
        typer.onFrame(frame++);
        if (!runThrough(std::min<uint64_t>(end, theApp.machineCycles + kCyclesPerFrame)))
            return false;
    }
    return true;
}

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    if (inspectPath(path).notAFile) return false;
    std::ifstream file(path);
    if (!file) return false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return !file.bad();
}

LoadResult readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    if (LoadResult check = checkFileToRead(path); !check) return check;
    std::ifstream file(path, std::ios::binary);
    if (!file) return openFailure(path);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) return LoadResult::refused(path, "cannot be read");
    return {};
}

struct Setup {
    uint64_t limit = 150ull * kCyclesPerFrame;
    bool pcGiven = false;
    uint16_t pc = 0;
    std::vector<std::pair<std::string, uint16_t>> bins;
    std::vector<std::pair<uint16_t, uint8_t>> pokes;
    bool newCia = false;
};

bool parseSetup(const RunnerOptions& o, Setup& s, std::ostream& err) {
    uint64_t v;
    if (!o.cyclesText.empty() && !o.framesText.empty()) {
        err << "orvanel-run: give either --cycles or --frames\n";
        return false;
    }
    if (!o.cyclesText.empty()) {
        if (!parseNumber(o.cyclesText, UINT64_MAX / 2, v)) {
            err << "orvanel-run: bad number for --cycles: " << o.cyclesText << "\n";
            return false;
        }
        s.limit = v;
    }
    if (!o.framesText.empty()) {
        if (!parseNumber(o.framesText, UINT32_MAX, v)) {
            err << "orvanel-run: bad number for --frames: " << o.framesText << "\n";
            return false;
        }
        s.limit = v * kCyclesPerFrame;
    }
    if (!o.pcText.empty()) {
        if (!parseNumber(o.pcText, 0xFFFF, v)) {
            err << "orvanel-run: bad address for --pc: " << o.pcText << "\n";
            return false;
        }
        s.pcGiven = true;
        s.pc = uint16_t(v);
    }
    if (!o.sidModel.empty() && o.sidModel != "6581" && o.sidModel != "8580") {
        err << "orvanel-run: bad value for --sid-model: " << o.sidModel << " (6581 or 8580)\n";
        return false;
    }
    for (const std::string& arg : o.loadBins) {
        const auto at = arg.rfind('@');
        if (at == std::string::npos || !parseNumber(arg.substr(at + 1), 0xFFFF, v)) {
            err << "orvanel-run: --load-bin wants FILE@ADDR: " << arg << "\n";
            return false;
        }
        s.bins.emplace_back(arg.substr(0, at), uint16_t(v));
    }
    for (const std::string& arg : o.pokes) {
        const auto eq = arg.find('=');
        uint64_t value;
        if (eq == std::string::npos || !parseNumber(arg.substr(0, eq), UINT64_MAX, v) ||
            !parseNumber(arg.substr(eq + 1), UINT64_MAX, value)) {
            err << "orvanel-run: --poke wants ADDR=VALUE: " << arg << "\n";
            return false;
        }
        if (v > 0xFFFF) {
            err << "orvanel-run: --poke address out of range ($0000-$FFFF): " << arg << "\n";
            return false;
        }
        if (value > 0xFF) {
            err << "orvanel-run: --poke value out of range (0-255): " << arg << "\n";
            return false;
        }
        s.pokes.emplace_back(uint16_t(v), uint8_t(value));
    }
    if (o.ciaModel != "6526" && o.ciaModel != "6526A") {
        err << "orvanel-run: bad value for --cia-model: " << o.ciaModel << " (6526 or 6526A)\n";
        return false;
    }
    s.newCia = o.ciaModel == "6526A";
    return true;
}
} // namespace

int runHeadless(const RunnerOptions& o, std::ostream& out, std::ostream& err) {
    Setup setup;
    if (!parseSetup(o, setup, err)) return kExitUsage;
    std::vector<std::vector<uint8_t>> binData;
    for (const auto& [path, addr] : setup.bins) {
        binData.emplace_back();
        if (LoadResult read = readFile(path, binData.back()); !read) {
            err << "orvanel-run: cannot read " << read.reason() << "\n";
            return kExitUsage;
        }
    }
    MonitorSession script;
    script.out = &out;
    if (!o.monitorScript.empty() && !readLines(o.monitorScript, script.lines)) {
        err << "orvanel-run: cannot read " << o.monitorScript << "\n";
        return kExitUsage;
    }
    // Files to load are judged before the machine starts, as Auto Load does.
    LoadResult judged;
    if (!o.autostart.empty()) judged = theApp.checkAutostartFile(o.autostart);
    if (judged && !o.mount.empty()) judged = theApp.checkDiskFile(o.mount);
    if (!judged) {
        err << judged.notice() << "\n";
        return kExitLoadFailed;
    }

    installHeadlessSeam();
    hostDiagnosticsOpen.store(o.verbose, std::memory_order_relaxed);
    setRomDirectory(o.romDir);
    theApp.loadRoms();
    for (const std::string& name : replacedRomNames())
        err << "orvanel-run: " << name << " not found, using the built-in stand-in\n";
    if (!o.audio.empty() && !startWavCapture(o.audio)) {
        err << "orvanel-run: cannot write " << o.audio << "\n";
        return kExitUsage;
    }
    theApp.newCia.store(setup.newCia, std::memory_order_relaxed);
    theApp.sid8580.store(o.sidModel == "8580", std::memory_order_relaxed);
    if (o.loadState.empty()) {
        theApp.resetMachine();
    } else if (LoadResult loaded = loadMachineState(o.loadState); !loaded) {
        err << loaded.notice() << "\n";
        return kExitLoadFailed;
    }
    // Counts start here: after the reset's warm-up, or at the state's cycle.
    const uint64_t origin = theApp.machineCycles;

    for (size_t i = 0; i < setup.bins.size(); ++i) {
        const uint16_t addr = setup.bins[i].second;
        const std::vector<uint8_t>& bytes = binData[i];
        for (size_t n = 0; n < bytes.size() && addr + n < kC64RamSize; ++n)
            c64Ram[addr + n] = bytes[n];
    }
    for (const auto& [addr, value] : setup.pokes)
        cpuC64.write(addr, value);
    if (setup.pcGiven) {
        cpuC64.pc = setup.pc;
        cpuC64.microOp = MicroOp::Fetch;
    }

    int exitCode = kExitOk;
    uint64_t autostartAt = origin;
    if (!o.autostart.empty()) {
        runUntil(origin + 75ull * kCyclesPerFrame); // 1.5 s for the KERNAL to reach READY
        autostartAt = theApp.machineCycles;
        if (LoadResult loaded = theApp.autostartProgram(o.autostart); !loaded) {
            err << loaded.notice() << "\n";
            exitCode = kExitLoadFailed;
        }
    }
    if (exitCode == kExitOk && !o.mount.empty()) {
        if (LoadResult mounted = theApp.insertDiskFile(o.mount); !mounted) {
            err << mounted.notice() << "\n";
            exitCode = kExitLoadFailed;
        }
    }

    if (exitCode == kExitOk) {
        theApp.exitOnD7ff = o.exitOnD7ff;
        const bool scripted = !o.monitorScript.empty();
        watchUntilJam = o.untilJam;
        theApp.runWatch = (o.untilJam || scripted) ? runnerWatch : nullptr;
        const uint64_t end = autostartAt + setup.limit;
        session = scripted ? &script : nullptr;
        if (!scripted || script.runCommands()) {
            if (runKeyText(o.keyText, end, !o.autostart.empty())) runThrough(end);
        }
        session = nullptr;
        monitor.clearBreakpoints();
        theApp.runWatch = nullptr;
        watchUntilJam = false;
        theApp.exitOnD7ff = false;
        const bool jammed = o.untilJam && cpuJammed();
        if (o.exitOnD7ff && theApp.d7ffValue >= 0)
            exitCode = theApp.d7ffValue;
        else if ((o.untilJam || o.exitOnD7ff) && !jammed)
            exitCode = kExitLimit;
    }

    if (!o.saveState.empty()) {
        if (LoadResult saved = saveMachineState(o.saveState); !saved) {
            err << kSaveFailedText << "\n" << saved.reason() << "\n";
            if (exitCode == kExitOk) exitCode = kExitUsage;
        }
    }
    if (o.printCpu) out << cpuReport();
    if (o.screenText) out << screenText();
    if (!o.screenshot.empty() && !writeScreenshotPng(o.screenshot)) {
        err << "orvanel-run: cannot write " << o.screenshot << "\n";
        if (exitCode == kExitOk) exitCode = kExitUsage;
    }
    if (!o.audio.empty() && !finishWavCapture()) {
        err << "orvanel-run: cannot write " << o.audio << "\n";
        if (exitCode == kExitOk) exitCode = kExitUsage;
    }
    return exitCode;
}
