/*
 * Feeds what a debugger window's controls deliver to the monitor and collects the replies in a
 * bounded transcript. Command lines pass through command(), which echoes, runs and logs them;
 * steps and runs to a row pass through step(), which first drops a chosen listing start. Rejected
 * input ends in fail() before the monitor or the panel's addresses change. Breakpoints and the
 * RAM-under-ROM switch live in the shared monitor, while transcript, listing start and memory
 * address belong to the panel.
 */
#include "host/monitorpanel.h"

#include "cpu/cpu6510.h"

#include <algorithm>
#include <cstdio>

namespace {
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

MonitorPanel::MonitorPanel(CPU6510& inspected) : cpu(inspected), which(monitorCpuOf(inspected)) {
    // The memory view opens where the CPU stands.
    memoryStart = uint16_t(currentInstruction(cpu) & 0xFFF8);
    // Only a stop of this panel's own CPU is reported, and clearing the flag keeps the next panel
    // from reporting it again.
    if (monitor.lastStop.hit && monitor.lastStop.cpu == which) {
        note(std::string(monitor.lastStop.reason) + "\n");
        monitor.lastStop.hit = false;
    }
}

void MonitorPanel::note(const std::string& text) {
    log += text;
    // The oldest lines go first once the transcript is long.
    if (log.size() > kTranscriptLimit) {
        // Keeps about the newest half, starting at a whole line: at 33000 characters the search
        // begins at 16616 and the cut falls after the next newline. With no newline from there on,
        // the whole log goes.
        const size_t cut = log.find('\n', log.size() - kTranscriptLimit / 2);
        log.erase(0, cut == std::string::npos ? log.size() : cut + 1);
    }
}

// The constant false lets callers log the reason and return in one statement.
bool MonitorPanel::fail(const std::string& why) {
    note("? " + why + "\n");
    return false;
}

ConsoleOutcome MonitorPanel::command(const std::string& line) {
    note("> " + line + "\n");
    ConsoleOutcome outcome = runConsoleCommand(cpu, line);
    note(outcome.output);
    return outcome;
}

ConsoleOutcome MonitorPanel::step(const std::string& line) {
    listingStart = -1;
    return command(line);
}

const DebugView& MonitorPanel::readView() {
    readDebugView(cpu, view, listingStart);
    return view;
}

const DebugView& MonitorPanel::trace(DebugTrace step) {
    listingStart = -1;
    traceAndReadDebugView(cpu, step, view);
    return view;
}

bool MonitorPanel::disassembleFrom(const std::string& address) {
    uint32_t at;
    if (!parseMonitorHex(trimmed(address), 0xFFFF, at)) return fail("address: " + address);
    listingStart = int32_t(at);
    return true;
}

ConsoleOutcome MonitorPanel::runToRow(int row) {
    // Rows refer to the view last filled by readView or trace, so the caller must have shown that
    // view before offering its rows.
    if (row < 0 || row >= DebugView::kDisasmRows) {
        fail("choose a listing row to run to");
        return {};
    }
    char line[16];
    std::snprintf(line, sizeof line, "to %04X", unsigned(view.rowAddress[row]));
    return step(line);
}

std::string MonitorPanel::memoryText() const {
    // The constructor can start as high as $FFF8, where the sum reaches $10077; the cap gives
    // $FFFF, while the bare cast would wrap to $0077.
    const uint16_t last = uint16_t(std::min(0xFFFF, memoryStart + kMemoryRows * 8 - 1));
    std::string text = monitor.memoryDump(which, memoryStart, last, ramUnderRom());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool MonitorPanel::goToMemory(const std::string& address) {
    uint32_t at;
    if (!parseMonitorHex(trimmed(address), 0xFFFF, at)) return fail("address: " + address);
    // Rows of eight from the address itself, the last row ending at $FFFF.
    memoryStart = uint16_t(std::min<uint32_t>(at, 0x10000 - kMemoryRows * 8));
    return true;
}

bool MonitorPanel::editByte(const std::string& address, const std::string& value) {
    uint32_t at, byte;
    // Both fields are parsed before the poke, so a bad byte value leaves memory untouched.
    if (!parseMonitorHex(trimmed(address), 0xFFFF, at)) return fail("address: " + address);
    if (!parseMonitorHex(trimmed(value), 0xFF, byte)) return fail("byte: " + value);
    monitor.poke(which, uint16_t(at), uint8_t(byte), ramUnderRom());
    return true;
}

// Keeps the monitor's order, which removeBreakpointRow relies on to map a row back to its
// breakpoint.
std::vector<std::string> MonitorPanel::breakpointRows() const {
    std::vector<std::string> rows;
    for (const Breakpoint& bp : monitor.breakpoints())
        rows.push_back(CMonitor::describe(bp));
    return rows;
}

bool MonitorPanel::addBreakpoint(const BreakpointForm& form) {
    // The form becomes the command line's words, so both take the same
    // numbers and say the same about a wrong one.
    std::string line;
    switch (form.kind) {
    case BreakpointForm::PC: line = "b " + trimmed(form.address); break;
    case BreakpointForm::RASTER:
        if (which != MonitorCpu::C64) return fail("raster breakpoints are the C64's");
        line = "br " + trimmed(form.line) + " " + trimmed(form.cycle);
        break;
    case BreakpointForm::ACCESS:
        // Address D000, end D0FF, write access and value 05 become "w D000 D0FF w =05".
        line = "w " + trimmed(form.address);
        if (!trimmed(form.end).empty()) line += " " + trimmed(form.end);
        line += form.access == ACCESS_READ ? " r" : form.access == ACCESS_WRITE ? " w" : " rw";
        if (!trimmed(form.value).empty()) line += " =" + trimmed(form.value);
        break;
    }
    if (!trimmed(form.conditions).empty()) line += " " + trimmed(form.conditions);
    // A field left empty would shift the words; say which one is missing.
    if ((form.kind != BreakpointForm::RASTER && trimmed(form.address).empty()) ||
        (form.kind == BreakpointForm::RASTER &&
         (trimmed(form.line).empty() || trimmed(form.cycle).empty())))
        return fail("the breakpoint needs its address (or raster line and cycle)");
    return command(line).refresh; // refreshed: taken
}

bool MonitorPanel::removeBreakpointRow(int row) {
    const std::vector<Breakpoint>& points = monitor.breakpoints();
    if (row < 0 || row >= int(points.size())) return fail("choose a breakpoint to remove");
    // The row is only a position in the list; the command takes the breakpoint's own number.
    return command("del " + std::to_string(points[size_t(row)].number)).refresh;
}
