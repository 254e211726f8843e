// The machine-code monitor: breakpoints (PC, raster beam, memory access with
// register conditions), a side-effect-free memory view, stepping over and
// out, and the short text commands shared by the debugger windows of both
// front ends and `orvanel-run --monitor`.
//
// Cost: the clock step only asks `monitorArmed` (through the emulation
// loop's watch) while a breakpoint is set, and the CPUs take their watched
// bus only while an access watchpoint is set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CPU6510;

enum class MonitorCpu : uint8_t { C64, Drive };

enum MonitorAccess : uint8_t {
    ACCESS_READ = 0x01,
    ACCESS_WRITE = 0x02,
};

// Register conditions of a breakpoint, in the order A, X, Y, S, P.
enum MonitorRegister : uint8_t { REG_A, REG_X, REG_Y, REG_S, REG_P, REG_COUNT };

struct MonitorCondition {
    uint8_t mask = 0; // bit n: register n must equal value[n]
    uint8_t value[REG_COUNT] = {};
};

struct Breakpoint {
    enum Kind : uint8_t { PC, RASTER, ACCESS };
    Kind kind = PC;
    MonitorCpu cpu = MonitorCpu::C64;
    uint16_t start = 0, end = 0;  // PC, or the access range (inclusive)
    uint16_t line = 0, cycle = 0; // raster beam position
    uint8_t access = ACCESS_READ | ACCESS_WRITE;
    int16_t value = -1; // access: only this byte (-1: any)
    MonitorCondition condition;
    uint32_t number = 0;
};

// Where a stop came from, for the front ends and the runner's report.
struct MonitorStop {
    bool hit = false;
    MonitorCpu cpu = MonitorCpu::C64;
    uint32_t breakpoint = 0; // 0 for a step's own stop
    char reason[160] = {};
};

class CMonitor {
  public:
    // ---- breakpoints ----
    uint32_t addBreakpoint(const Breakpoint& bp);
    bool removeBreakpoint(uint32_t number);
    void clearBreakpoints();
    const std::vector<Breakpoint>& breakpoints() const { return points; }
    // "2: C64 write D020-D020 =01 A=00", as `bl` lists it.
    static std::string describe(const Breakpoint& bp);

    // ---- stepping: arm a one-shot stop, then let the emulation run ----
    // Step over: a JSR runs to its return; anything else is one instruction.
    void armStepOver(MonitorCpu cpu);
    // Step out: runs to the RTS/RTI that leaves the current level.
    void armStepOut(MonitorCpu cpu);
    void armRunTo(MonitorCpu cpu, uint16_t address);
    void armStepInto(MonitorCpu cpu);
    void clearOneShot() { oneShot.active = false; }

    // ---- called by the machine ----
    // After each machine cycle while armed; true stops the emulation thread.
    bool afterCycle();
    void noteAccess(MonitorCpu cpu, uint16_t address, uint8_t value, MonitorAccess kind);

    // ---- the stop ----
    MonitorStop lastStop;
    // Called on the emulation thread when a breakpoint stops the machine
    // (the front ends post it to their GUI thread); may be null.
    void (*onStop)(MonitorCpu cpu) = nullptr;

    // ---- memory as a CPU sees it, without side effects ----
    // C64: through the current banking; underRom shows the RAM beneath ROM
    // and I/O. Registers whose read has side effects give -1.
    int peek(MonitorCpu cpu, uint16_t address, bool underRom) const;
    void poke(MonitorCpu cpu, uint16_t address, uint8_t value, bool underRom);

    // ---- text views ----
    std::string registerLine(MonitorCpu cpu) const;
    // One line: address, bytes, mnemonic; returns the next address.
    uint16_t disassembleLine(MonitorCpu cpu, uint16_t address, std::string& line) const;
    std::string memoryDump(MonitorCpu cpu, uint16_t from, uint16_t to, bool underRom) const;

    // The command line: `m ADDR [ADDR]`, `d [ADDR]`, `r`, `b ADDR [A=..]`,
    // `br LINE CYCLE`, `w ADDR [ADDR] [r|w|rw] [=VAL]`, `bl`, `del N`,
    // `> ADDR BYTE...`, `cpu c64|1541`, `ram on|off`, `g [ADDR]`, `z`, `n`,
    // `ret`, `to ADDR`, `x`, `?`. What a command asks of the machine's run
    // (go, step, exit) is left in `request` for the caller to carry out.
    enum class Request : uint8_t { NONE, GO, STEP, STEP_OVER, STEP_OUT, RUN_TO, EXIT };
    struct Result {
        std::string output;
        Request request = Request::NONE;
        bool error = false;
    };
    Result execute(const std::string& line);

    MonitorCpu currentCpu = MonitorCpu::C64;
    bool showRamUnderRom = false;
    bool armed() const { return !points.empty() || oneShot.active; }

  private:
    struct OneShot {
        bool active = false;
        MonitorCpu cpu = MonitorCpu::C64;
        enum Kind : uint8_t { STEP, RETURN_TO, LEAVE_LEVEL, RUN_TO } kind = STEP;
        uint16_t address = 0;
        uint8_t stack = 0;
        uint32_t startInstruction = 0;
    };
    void rearm();
    bool checkCpu(MonitorCpu cpu, CPU6510& chip);
    bool conditionHolds(const MonitorCondition& c, const CPU6510& chip) const;
    void stop(MonitorCpu cpu, uint32_t number, const char* reason);
    std::vector<Breakpoint> points;
    OneShot oneShot;
    uint32_t nextNumber = 1;
    uint16_t lastDump = 0, lastDisasm = 0;
    bool pendingAccessHit = false;
    MonitorCpu pendingCpu = MonitorCpu::C64;
    uint32_t pendingNumber = 0;
    char pendingReason[96] = {};
};

extern CMonitor monitor;
// An access watchpoint is set: the CPUs route their bus through noteAccess.
extern bool monitorWatchesAccess;

CPU6510& monitorChip(MonitorCpu cpu);

// A CPU's memory map with every access shown to the monitor: the bus the
// CPUs take while an access watchpoint is set.
template <class Bus, MonitorCpu kCpu> struct MonitorWatchedBus : Bus {
    static uint8_t read(CPU6510& cpu, uint16_t address) {
        const uint8_t value = Bus::read(cpu, address);
        monitor.noteAccess(kCpu, address, value, ACCESS_READ);
        return value;
    }
    static void write(CPU6510& cpu, uint16_t address, uint8_t value) {
        monitor.noteAccess(kCpu, address, value, ACCESS_WRITE);
        Bus::write(cpu, address, value);
    }
};
// A hex number as the commands take it ("C000", "$C000", "0xC000") up to max.
bool parseMonitorHex(const std::string& text, uint32_t max, uint32_t& value);
