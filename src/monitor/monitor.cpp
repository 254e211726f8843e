/*
 * A machine-code monitor for the C64's CPU and the 1541's. execute turns one typed line into text,
 * a change of state or a Request; it does not run the machine itself, but arms a one-shot stop and
 * hands the request to its caller. While the machine runs, afterCycle compares its state with the
 * breakpoint list and that one-shot, and noteAccess latches watchpoint hits for afterCycle to
 * report. Every hit goes through stop, which records the reason, selects the CPU concerned and
 * calls onStop. The views read memory through peek, which gives -1 where a read would disturb a
 * chip.
 */
#include "monitor/monitor.h"

#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "video/vic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

CMonitor monitor;
// True while the list holds at least one ACCESS breakpoint. rearm derives it from the list, so
// whatever changes points has to call rearm afterwards.
bool monitorWatchesAccess = false;

namespace {
constexpr uint8_t OP_JSR = 0x20;
constexpr uint8_t OP_RTS = 0x60;
constexpr uint8_t OP_RTI = 0x40;
constexpr uint16_t kRasterLines = 312;
constexpr uint16_t kLineCycles = 63;

const char* cpuName(MonitorCpu cpu) {
    return cpu == MonitorCpu::C64 ? "C64" : "1541";
}

// The engine has just finished an instruction: the next cycle fetches.
bool atInstructionBoundary(const CPU6510& chip) {
    return chip.microOp == MicroOp::Fetch;
}

// Accepts D020, $D020 and 0xD020. Eight digits at most keep the sum within 32 bits, and value is
// written only on success.
bool parseHex(const std::string& text, uint32_t max, uint32_t& value) {
    std::string digits = text;
    if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
    // More than two characters are required, so a bare 0x keeps its x and fails as a bad digit.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t result = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        result = result * 16 + uint32_t(d);
    }
    if (result > max) return false;
    value = result;
    return true;
}

// Raster positions are decimal, as the beam counters are usually quoted.
bool parseDecimal(const std::string& text, uint32_t max, uint32_t& value) {
    // Six digits give at most 999999, so the sum cannot overflow before it is compared with max.
    if (text.empty() || text.size() > 6) return false;
    uint32_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + uint32_t(c - '0');
    }
    if (result > max) return false;
    value = result;
    return true;
}

// Screen-code column of the memory view: the printable ASCII the character
// set shows for PETSCII letters, digits and punctuation.
char petsciiColumn(int byte) {
    // Negative is peek's mark for a byte that cannot be read; it shows as a blank here and as --
    // in the hex column.
    if (byte < 0) return ' ';
    const uint8_t b = uint8_t(byte);
    if (b >= 0x20 && b < 0x5B) return char(b);
    // The shifted letters: $C1 shows as A and $DA as Z.
    if (b >= 0xC1 && b <= 0xDA) return char(b - 0xC1 + 'A');
    return '.';
}
char screenCodeColumn(int byte) {
    if (byte < 0) return ' ';
    // Bit 7 only selects reverse video, so $01 and $81 both show as A.
    const uint8_t code = uint8_t(byte) & 0x7F;
    if (code == 0) return '@';
    if (code < 27) return char('A' + code - 1);
    if (code >= 0x20 && code < 0x40) return char(code);
    return '.';
}

// C64 I/O as a peek sees it: the registers that can be read without
// disturbing the chip, -1 for the rest.
int peekC64Io(uint16_t address) {
    if (address < 0xD400) {
        // The VIC's registers repeat every 64 bytes, so $D05E is register $1E again and has to be
        // refused just like $D01E.
        const uint8_t reg = address & 0x3F;
        if (reg == 0x1E || reg == 0x1F) return -1; // collision latches clear on read
        return vic.readRegister(reg);
    }
    if (address < 0xD800) return -1; // SID: reads move its bus value
    if (address < 0xDC00) return colorRam[address - 0xD800];
    return -1; // CIAs (flags clear, TOD latches) and the expansion port
}
} // namespace

bool parseMonitorHex(const std::string& text, uint32_t max, uint32_t& value) {
    return parseHex(text, max, value);
}

CPU6510& monitorChip(MonitorCpu cpu) {
    if (cpu == MonitorCpu::C64) return cpuC64;
    return cpu1541;
}

// ---- breakpoints ----

uint32_t CMonitor::addBreakpoint(const Breakpoint& bp) {
    Breakpoint copy = bp;
    // Numbers are not reused after a removal: with 1 to 3 set and 2 deleted, the next one is 4.
    // Only clearBreakpoints starts again at 1.
    copy.number = nextNumber++;
    points.push_back(copy);
    rearm();
    return copy.number;
}

bool CMonitor::removeBreakpoint(uint32_t number) {
    const auto it = std::find_if(points.begin(), points.end(),
                                 [number](const Breakpoint& bp) { return bp.number == number; });
    if (it == points.end()) return false;
    points.erase(it);
    // The erased entry may have been the last ACCESS one, in which case the watch flag has to
    // drop.
    rearm();
    return true;
}

void CMonitor::clearBreakpoints() {
    points.clear();
    // A pending step or run-to is cancelled along with the list.
    oneShot.active = false;
    nextNumber = 1;
    rearm();
}

void CMonitor::rearm() {
    monitorWatchesAccess = std::any_of(points.begin(), points.end(), [](const Breakpoint& bp) {
        return bp.kind == Breakpoint::ACCESS;
    });
}

// ---- stepping ----

void CMonitor::armStepInto(MonitorCpu cpu) {
    CPU6510& chip = monitorChip(cpu);
    // There is one oneShot, so arming replaces whatever was armed before. The cycle count taken
    // here lets checkCpu tell the present position from the next boundary: as long as the count is
    // unchanged, nothing has run and the step is not done.
    oneShot = OneShot{true, cpu, OneShot::STEP, 0, chip.s, chip.cycles};
}

void CMonitor::armStepOver(MonitorCpu cpu) {
    CPU6510& chip = monitorChip(cpu);
    // Only JSR needs special treatment; any other opcode is stepped as a single instruction.
    if (chip.read(chip.pc) != OP_JSR) {
        armStepInto(cpu);
        return;
    }
    // JSR is three bytes long, so one at $C000 returns to $C003. The stack pointer is kept too:
    // JSR pushes two bytes and RTS pulls them, so S is back at this value when this call returns,
    // while a recursive call reaching the same address deeper down has a lower S and does not
    // count.
    oneShot = OneShot{true, cpu, OneShot::RETURN_TO, uint16_t(chip.pc + 3), chip.s, chip.cycles};
}

void CMonitor::armStepOut(MonitorCpu cpu) {
    CPU6510& chip = monitorChip(cpu);
    // Records S as the mark of the current level; checkCpu waits for an RTS or RTI that ends above
    // it.
    oneShot = OneShot{true, cpu, OneShot::LEAVE_LEVEL, 0, chip.s, chip.cycles};
}

void CMonitor::armRunTo(MonitorCpu cpu, uint16_t address) {
    CPU6510& chip = monitorChip(cpu);
    // The stack plays no part in RUN_TO. If the CPU already stands at the address, it runs until
    // it comes there again.
    oneShot = OneShot{true, cpu, OneShot::RUN_TO, address, chip.s, chip.cycles};
}

// ---- the per-cycle check (only while armed) ----

bool CMonitor::conditionHolds(const MonitorCondition& c, const CPU6510& chip) const {
    // The order A, X, Y, S, P is shared with the name tables in describe and parseCondition, and
    // the position is both mask bit and value index: X=05 sets bit 1 and value[1]. An empty mask
    // holds for any state.
    const uint8_t regs[REG_COUNT] = {chip.a, chip.x, chip.y, chip.s, chip.p};
    for (int r = 0; r < REG_COUNT; ++r)
        if ((c.mask & (1u << r)) && regs[r] != c.value[r]) return false;
    return true;
}

// Common end of every hit; number 0 means a finished step rather than a breakpoint. The one-shot
// is dropped whatever caused the stop, so a breakpoint met during a step over also ends that step.
// onStop comes last because it may look at the state set above.
void CMonitor::stop(MonitorCpu cpu, uint32_t number, const char* reason) {
    lastStop.hit = true;
    lastStop.cpu = cpu;
    lastStop.breakpoint = number;
    std::snprintf(lastStop.reason, sizeof lastStop.reason, "%s", reason);
    currentCpu = cpu;
    oneShot.active = false;
    if (onStop) onStop(cpu);
}

void CMonitor::noteAccess(MonitorCpu cpu, uint16_t address, uint8_t value, MonitorAccess kind) {
    // The first hit is kept until afterCycle has reported it; later accesses must not overwrite
    // its text.
    if (pendingAccessHit) return;
    for (const Breakpoint& bp : points) {
        // access is a bit mask, so a watchpoint for read and write matches either kind.
        if (bp.kind != Breakpoint::ACCESS || bp.cpu != cpu || !(bp.access & kind)) continue;
        if (address < bp.start || address > bp.end) continue;
        // A negative value means that any byte matches; with =05 only an access that carries $05
        // does.
        if (bp.value >= 0 && uint8_t(bp.value) != value) continue;
        if (!conditionHolds(bp.condition, monitorChip(cpu))) continue;
        // Only noted here, since the access happens in the middle of a cycle. afterCycle makes the
        // stop once that cycle is complete.
        pendingAccessHit = true;
        pendingCpu = cpu;
        pendingNumber = bp.number;
        std::snprintf(pendingReason, sizeof pendingReason, "%s %04X %s %02X by %04X", cpuName(cpu),
                      unsigned(address), kind == ACCESS_WRITE ? "write" : "read", unsigned(value),
                      unsigned(monitorChip(cpu).instrAddr));
        return;
    }
}

bool CMonitor::checkCpu(MonitorCpu cpu, CPU6510& chip) {
    // In the middle of an instruction pc may point at an operand, so nothing is compared there. At
    // a boundary pc is the next opcode, which means a PC breakpoint stops before its instruction
    // runs.
    if (!atInstructionBoundary(chip)) return false;
    char reason[96];
    // The one-shot goes before the list: a step that lands on a breakpoint is reported as a step,
    // with number 0.
    if (oneShot.active && oneShot.cpu == cpu && chip.cycles != oneShot.startInstruction) {
        bool done = false;
        switch (oneShot.kind) {
        case OneShot::STEP: done = true; break;
        case OneShot::RETURN_TO:
            done = chip.pc == oneShot.address && chip.s == oneShot.stack;
            break;
        case OneShot::LEAVE_LEVEL:
            // opcode is still that of the instruction just finished. Armed at S=$F5, this level's
            // RTS leaves $F7: the difference is 2, so it is done. An inner call's RTS ends at $F5,
            // difference 0, and a deeper one at $F3 gives $FE, which counts as negative. The 8-bit
            // subtraction also copes with S wrapping from $FF to $00.
            done = (chip.opcode == OP_RTS || chip.opcode == OP_RTI) &&
                   uint8_t(chip.s - oneShot.stack) < 0x80 && chip.s != oneShot.stack;
            break;
        case OneShot::RUN_TO: done = chip.pc == oneShot.address; break;
        }
        if (done) {
            std::snprintf(reason, sizeof reason, "%s step", cpuName(cpu));
            stop(cpu, 0, reason);
            return true;
        }
    }
    // Register conditions are tested with the values before the instruction at pc; start and end
    // both belong to the range.
    for (const Breakpoint& bp : points) {
        if (bp.kind != Breakpoint::PC || bp.cpu != cpu) continue;
        if (chip.pc < bp.start || chip.pc > bp.end || !conditionHolds(bp.condition, chip)) continue;
        std::snprintf(reason, sizeof reason, "%s breakpoint %u at %04X", cpuName(cpu),
                      unsigned(bp.number), unsigned(chip.pc));
        stop(cpu, bp.number, reason);
        return true;
    }
    return false;
}

bool CMonitor::afterCycle() {
    // The order decides which hit is reported when several fall on one cycle: watchpoint, raster,
    // C64 CPU, drive CPU. The latch is cleared before the stop so that the next access can be
    // noted.
    if (pendingAccessHit) {
        pendingAccessHit = false;
        char reason[128];
        std::snprintf(reason, sizeof reason, "watchpoint %u: %s", unsigned(pendingNumber),
                      pendingReason);
        stop(pendingCpu, pendingNumber, reason);
        return true;
    }
    // The cycle just run was lineCycle - 1 of the current raster line.
    const uint16_t ranCycle = uint16_t(lineCycle - 1);
    for (const Breakpoint& bp : points) {
        // This test does not wait for an instruction boundary, so a raster stop can leave the C64
        // CPU halfway through an instruction.
        if (bp.kind != Breakpoint::RASTER || vic.rasterLine != bp.line || ranCycle != bp.cycle)
            continue;
        if (!conditionHolds(bp.condition, cpuC64)) continue;
        char reason[96];
        std::snprintf(reason, sizeof reason, "raster breakpoint %u at line %u cycle %u",
                      unsigned(bp.number), unsigned(bp.line), unsigned(bp.cycle));
        stop(MonitorCpu::C64, bp.number, reason);
        return true;
    }
    if (checkCpu(MonitorCpu::C64, cpuC64)) return true;
    // While driveIdle is set, breakpoints and steps on the drive CPU cannot hit.
    if (!cpu1541.driveIdle && checkCpu(MonitorCpu::Drive, cpu1541)) return true;
    return false;
}

// ---- memory ----

int CMonitor::peek(MonitorCpu cpu, uint16_t address, bool underRom) const {
    if (cpu == MonitorCpu::Drive) {
        // The drive's 2 KB of RAM repeats here, so $0800 reads the same byte as $0000.
        if (address < 0x1000) return driveRam[address & 0x07FF];
        // The 16 KB ROM fills $C000-$FFFF; the mask turns $C000 into offset 0.
        if (address >= 0xC000) return driveRom[address & 0x3FFF];
        return -1; // VIAs: flag reads clear, and open bus
    }
    // Comes before the banking tests, so with underRom even $0001 shows the RAM byte and not the
    // processor port.
    if (underRom) return c64Ram[address];
    if (address == 0x0001) return cpuC64.read(address); // the port: no side effect
    if (address >= 0xA000 && address < 0xC000 && cpuC64.basicVisible)
        return basicRom[address - 0xA000];
    if (address >= 0xE000 && cpuC64.kernalVisible) return kernalRom[address - 0xE000];
    // With neither character ROM nor I/O switched in, this range falls through to the RAM below.
    if (address >= 0xD000 && address < 0xE000) {
        if (cpuC64.charRomVisible) return charRom[address - 0xD000];
        if (cpuC64.ioVisible) return peekC64Io(address);
    }
    return c64Ram[address];
}

void CMonitor::poke(MonitorCpu cpu, uint16_t address, uint8_t value, bool underRom) {
    if (cpu == MonitorCpu::Drive) {
        // underRom makes no difference for the drive. Its RAM is written directly, anything higher
        // through the CPU's own write.
        if (address < 0x1000)
            driveRam[address & 0x07FF] = value;
        else
            cpu1541.write(address, value);
        return;
    }
    // Without underRom the write takes the CPU's path, so it follows the banking and reaches I/O
    // registers as a program's store would.
    if (underRom)
        c64Ram[address] = value;
    else
        cpuC64.write(address, value);
}

// ---- text views ----

std::string CMonitor::registerLine(MonitorCpu cpu) const {
    const CPU6510& chip = monitorChip(cpu);
    char line[96];
    std::snprintf(line, sizeof line, "PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X CYC=%u", chip.pc,
                  chip.a, chip.x, chip.y, chip.s, chip.p, chip.cycles);
    return line;
}

uint16_t CMonitor::disassembleLine(MonitorCpu cpu, uint16_t address, std::string& line) const {
    CPU6510& chip = monitorChip(cpu);
    // The table's functions use disasmAddr as their cursor and move it past the instruction. It
    // belongs to the chip, so it is put back before returning.
    const uint16_t savedAddr = chip.disasmAddr;
    chip.disasmAddr = address;
    const int opcode = peek(cpu, address, false);
    // peek comes first to avoid side effects; where it gives -1 the chip's own read has to supply
    // the opcode, since the table needs a real index.
    chip.disasmTable[opcode < 0 ? chip.read(address) : uint8_t(opcode)](chip);
    const uint16_t next = chip.disasmAddr;
    char bytes[16] = {};
    int used = 0;
    // Comparing with != lets an instruction run over from $FFFF to $0000. Three bytes such as 20
    // D2 FF fill the nine characters the format below reserves.
    for (uint16_t a = address; a != next && used + 3 < int(sizeof bytes); ++a) {
        const int b = peek(cpu, a, false);
        used +=
            std::snprintf(bytes + used, sizeof bytes - used, b < 0 ? "-- " : "%02X ", unsigned(b));
    }
    char text[128];
    std::snprintf(text, sizeof text, "%04X  %-9s %s", unsigned(address), bytes, chip.disasmText);
    line = text;
    chip.disasmAddr = savedAddr;
    return next;
}

std::string CMonitor::memoryDump(MonitorCpu cpu, uint16_t from, uint16_t to, bool underRom) const {
    std::string out;
    // Wider than an address on purpose: after the row at $FFF8 it becomes $10000 and the loop
    // ends, where 16 bits would wrap to 0 and go on for ever.
    uint32_t a = from;
    // An end below the start still gives one row. Rows are whole, so $C000 to $C001 prints eight
    // bytes.
    const uint32_t last = to < from ? from : to;
    while (a <= last) {
        char line[128];
        int used = std::snprintf(line, sizeof line, "%04X", unsigned(a));
        int bytes[8];
        for (int i = 0; i < 8; ++i) {
            // Places beyond $FFFF in the last row are treated as unreadable instead of wrapping to
            // $0000.
            bytes[i] = (a + i <= 0xFFFF) ? peek(cpu, uint16_t(a + i), underRom) : -1;
            used += std::snprintf(line + used, sizeof line - used, bytes[i] < 0 ? " --" : " %02X",
                                  unsigned(bytes[i]));
        }
        used += std::snprintf(line + used, sizeof line - used, "  ");
        // These characters are stored without a bounds check. A row takes 4 + 24 + 2 + 8 + 1 + 8 =
        // 47 of them plus the terminator, well within line.
        for (int b : bytes)
            line[used++] = petsciiColumn(b);
        line[used++] = ' ';
        for (int b : bytes)
            line[used++] = screenCodeColumn(b);
        line[used] = '\0';
        out += line;
        out += '\n';
        a += 8;
    }
    return out;
}

std::string CMonitor::describe(const Breakpoint& bp) {
    char text[160];
    int used;
    if (bp.kind == Breakpoint::PC)
        used = std::snprintf(text, sizeof text, "%u: %s pc %04X", unsigned(bp.number),
                             cpuName(bp.cpu), unsigned(bp.start));
    else if (bp.kind == Breakpoint::RASTER)
        used = std::snprintf(text, sizeof text, "%u: raster line %u cycle %u", unsigned(bp.number),
                             unsigned(bp.line), unsigned(bp.cycle));
    else
        used = std::snprintf(text, sizeof text, "%u: %s %s %04X-%04X", unsigned(bp.number),
                             cpuName(bp.cpu),
                             bp.access == ACCESS_READ    ? "read"
                             : bp.access == ACCESS_WRITE ? "write"
                                                         : "access",
                             unsigned(bp.start), unsigned(bp.end));
    // The value and the conditions are added in the form the w and b commands accept, such as =05
    // and X=10.
    if (bp.kind == Breakpoint::ACCESS && bp.value >= 0)
        used += std::snprintf(text + used, sizeof text - used, " =%02X", unsigned(bp.value));
    static const char kNames[REG_COUNT] = {'A', 'X', 'Y', 'S', 'P'};
    for (int r = 0; r < REG_COUNT; ++r)
        if (bp.condition.mask & (1u << r))
            used += std::snprintf(text + used, sizeof text - used, " %c=%02X", kNames[r],
                                  unsigned(bp.condition.value[r]));
    return text;
}

// ---- the command line ----

namespace {
// Splits at white space alone, so a command and its argument need a blank between them: >C000
// would be one unknown word.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// "A=05" style register conditions; false on a word that is not one.
bool parseCondition(const std::string& word, MonitorCondition& c) {
    // The shortest valid word is a name, the equals sign and one digit, as in A=5.
    if (word.size() < 3 || word[1] != '=') return false;
    static const char kNames[REG_COUNT] = {'A', 'X', 'Y', 'S', 'P'};
    const char name = char(std::toupper(static_cast<unsigned char>(word[0])));
    for (int r = 0; r < REG_COUNT; ++r) {
        if (kNames[r] != name) continue;
        uint32_t v;
        if (!parseHex(word.substr(2), 0xFF, v)) return false;
        // Conditions add up over several calls; naming the same register twice keeps the later
        // value. c is untouched when the word is refused.
        c.mask = uint8_t(c.mask | (1u << r));
        c.value[r] = uint8_t(v);
        return true;
    }
    return false;
}

// Printed by ? and help. execute does not read this table, so a new command needs both a line here
// and a branch there.
const char* kHelp = "m ADDR [ADDR]   memory (hex, PETSCII, screen codes)\n"
                    "d [ADDR]        disassemble\n"
                    "r               registers\n"
                    "b ADDR [A=..] [X=..] [Y=..] [S=..] [P=..]  breakpoint at PC\n"
                    "br LINE CYCLE   raster breakpoint (decimal, C64)\n"
                    "w ADDR [ADDR] [r|w|rw] [=VAL]  watchpoint on an access\n"
                    "bl              list breakpoints\n"
                    "del N           delete breakpoint N (del * for all)\n"
                    "> ADDR BYTE...  write memory\n"
                    "cpu c64|1541    the CPU the commands act on\n"
                    "ram on|off      show the RAM under ROM and I/O\n"
                    "g [ADDR]        go\n"
                    "z               step one instruction\n"
                    "n               step over (a JSR runs to its return)\n"
                    "ret             step out (to the RTS/RTI of this level)\n"
                    "to ADDR         run to an address\n"
                    "x               leave the monitor\n";
} // namespace

// Runs one command line and returns its text, its error flag and what the caller should do next. A
// blank line gives an empty result.
CMonitor::Result CMonitor::execute(const std::string& line) {
    Result result;
    const std::vector<std::string> w = words(line);
    if (w.empty()) return result;
    std::string cmd = w[0];
    std::transform(cmd.begin(), cmd.end(), cmd.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Fills in the shared result and returns a copy of it, so a branch can leave with a single
    // return. It undoes nothing the command has already changed.
    auto fail = [&](const std::string& why) {
        result.output = "? " + why + "\n";
        result.error = true;
        return result;
    };
    uint32_t v = 0, v2 = 0;
    CPU6510& chip = monitorChip(currentCpu);

    if (cmd == "?" || cmd == "help") {
        result.output = kHelp;
    } else if (cmd == "r") {
        result.output = registerLine(currentCpu) + "\n";
    } else if (cmd == "m") {
        // Without an address the dump goes on where the last one ended.
        uint16_t from = lastDump;
        if (w.size() > 1) {
            if (!parseHex(w[1], 0xFFFF, v)) return fail("address: " + w[1]);
            from = uint16_t(v);
        }
        // $7F more makes 128 bytes, or 16 rows. The sum is clamped, so m FFC0 ends at $FFFF
        // instead of wrapping to a low address.
        uint16_t to = uint16_t(std::min<uint32_t>(0xFFFF, from + 0x7Fu));
        if (w.size() > 2) {
            if (!parseHex(w[2], 0xFFFF, v2) || v2 < from) return fail("address: " + w[2]);
            to = uint16_t(v2);
        }
        result.output = memoryDump(currentCpu, from, to, showRamUnderRom);
        // After a dump that ends at $FFFF this wraps to $0000.
        lastDump = uint16_t(to + 1);
    } else if (cmd == "d") {
        uint16_t at = lastDisasm;
        if (w.size() > 1) {
            if (!parseHex(w[1], 0xFFFF, v)) return fail("address: " + w[1]);
            // An explicit address wins; without one, lastDisasm of 0 means that no listing is
            // under way, and pc is the start.
            at = uint16_t(v);
        } else if (w.size() == 1 && lastDisasm == 0) {
            at = chip.pc;
        }
        for (int i = 0; i < 16; ++i) {
            std::string text;
            at = disassembleLine(currentCpu, at, text);
            result.output += text + "\n";
        }
        lastDisasm = at;
    } else if (cmd == "b") {
        if (w.size() < 2 || !parseHex(w[1], 0xFFFF, v)) return fail("b wants an address");
        Breakpoint bp;
        bp.kind = Breakpoint::PC;
        bp.cpu = currentCpu;
        bp.start = bp.end = uint16_t(v);
        // All conditions are parsed before the breakpoint is added, so a bad word leaves the list
        // as it was.
        for (size_t i = 2; i < w.size(); ++i)
            if (!parseCondition(w[i], bp.condition)) return fail("condition: " + w[i]);
        const uint32_t n = addBreakpoint(bp);
        result.output = "breakpoint " + std::to_string(n) + "\n";
    } else if (cmd == "br") {
        // Refused for the drive because afterCycle tests raster positions against the VIC and the
        // C64's registers.
        if (currentCpu != MonitorCpu::C64) return fail("raster breakpoints are the C64's");
        if (w.size() < 3 || !parseDecimal(w[1], kRasterLines - 1, v) ||
            !parseDecimal(w[2], kLineCycles - 1, v2))
            return fail("br wants LINE (0-311) and CYCLE (0-62)");
        Breakpoint bp;
        bp.kind = Breakpoint::RASTER;
        bp.line = uint16_t(v);
        bp.cycle = uint16_t(v2);
        for (size_t i = 3; i < w.size(); ++i)
            if (!parseCondition(w[i], bp.condition)) return fail("condition: " + w[i]);
        const uint32_t n = addBreakpoint(bp);
        result.output = "breakpoint " + std::to_string(n) + "\n";
    } else if (cmd == "w") {
        if (w.size() < 2 || !parseHex(w[1], 0xFFFF, v)) return fail("w wants an address");
        Breakpoint bp;
        bp.kind = Breakpoint::ACCESS;
        bp.cpu = currentCpu;
        bp.start = bp.end = uint16_t(v);
        for (size_t i = 2; i < w.size(); ++i) {
            std::string word = w[i];
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            // The order of the tests matters. Mode words and =VAL come first; a plain hex word
            // counts as the range's end only directly after the start address and if not below it;
            // the rest must be a register condition. So w D020 D02E w =05 watches writes of $05 to
            // fifteen addresses.
            if (word == "r")
                bp.access = ACCESS_READ;
            else if (word == "w")
                bp.access = ACCESS_WRITE;
            else if (word == "rw")
                bp.access = ACCESS_READ | ACCESS_WRITE;
            else if (word[0] == '=' && parseHex(word.substr(1), 0xFF, v2))
                bp.value = int16_t(v2);
            else if (i == 2 && parseHex(word, 0xFFFF, v2) && v2 >= bp.start)
                bp.end = uint16_t(v2);
            else if (!parseCondition(w[i], bp.condition))
                return fail("watchpoint: " + w[i]);
        }
        const uint32_t n = addBreakpoint(bp);
        result.output = "watchpoint " + std::to_string(n) + "\n";
    } else if (cmd == "bl") {
        for (const Breakpoint& bp : points)
            result.output += describe(bp) + "\n";
        if (points.empty()) result.output = "no breakpoints\n";
    } else if (cmd == "del") {
        if (w.size() == 2 && w[1] == "*") {
            // Also cancels a pending step and restarts the numbering, unlike deleting the entries
            // one by one.
            clearBreakpoints();
        } else if (w.size() < 2 || !parseDecimal(w[1], 0xFFFFFF, v) || !removeBreakpoint(v)) {
            return fail("no such breakpoint");
        }
    } else if (cmd == ">") {
        if (w.size() < 3 || !parseHex(w[1], 0xFFFF, v)) return fail("> wants ADDR BYTE...");
        uint16_t at = uint16_t(v);
        for (size_t i = 2; i < w.size(); ++i) {
            if (!parseHex(w[i], 0xFF, v2)) return fail("byte: " + w[i]);
            // Each byte is written as soon as it is parsed, so those before a bad word stay
            // written. The address wraps from $FFFF to $0000.
            poke(currentCpu, at++, uint8_t(v2), showRamUnderRom);
        }
    } else if (cmd == "cpu") {
        if (w.size() == 2 && (w[1] == "c64" || w[1] == "C64"))
            currentCpu = MonitorCpu::C64;
        else if (w.size() == 2 && w[1] == "1541")
            currentCpu = MonitorCpu::Drive;
        else
            return fail("cpu c64 or cpu 1541");
        // The old position belongs to the other CPU's code; 0 makes the next d start at the new
        // CPU's pc.
        lastDisasm = 0;
    } else if (cmd == "ram") {
        if (w.size() == 2 && w[1] == "on")
            showRamUnderRom = true;
        else if (w.size() == 2 && w[1] == "off")
            showRamUnderRom = false;
        else
            return fail("ram on or ram off");
    } else if (cmd == "g") {
        if (w.size() > 1) {
            if (!parseHex(w[1], 0xFFFF, v)) return fail("address: " + w[1]);
            // The micro-operation is reset together with pc. Otherwise the CPU would first carry
            // on with the rest of the interrupted instruction at the new address.
            chip.pc = uint16_t(v);
            chip.microOp = MicroOp::Fetch;
        }
        result.request = Request::GO;
    } else if (cmd == "z") {
        // The stop has to be armed before the caller acts on the request, because arming records
        // the stack pointer and cycle count from which the step is measured.
        armStepInto(currentCpu);
        result.request = Request::STEP;
    } else if (cmd == "n") {
        armStepOver(currentCpu);
        result.request = Request::STEP_OVER;
    } else if (cmd == "ret") {
        armStepOut(currentCpu);
        result.request = Request::STEP_OUT;
    } else if (cmd == "to") {
        if (w.size() < 2 || !parseHex(w[1], 0xFFFF, v)) return fail("to wants an address");
        armRunTo(currentCpu, uint16_t(v));
        result.request = Request::RUN_TO;
    } else if (cmd == "x") {
        result.request = Request::EXIT;
    } else {
        // Shows the word as typed, not the lower-case copy used for matching.
        return fail("unknown command " + w[0] + " (? lists them)");
    }
    return result;
}
