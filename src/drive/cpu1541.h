// CPU1541: the drive's 6502 with its memory map (2 KB RAM, two VIAs, the
// 16 KB ROM), its own 1 MHz clock against the computer's, the serial bus
// with the ATN acknowledge and ATN on VIA 1 CA1, the disk mechanics on
// VIA 2 (byte ready to SO and CA1, SYNC on PB7, port A to the head) and the
// firmware traps.
#pragma once
#include "cpu/cpu6510.h"
#include "drive/mechanics.h"
#include "drive/via.h"

class CPU1541;
extern CPU1541 cpu1541;

class CPU1541 : public CPU6510 {
  public:
    // Drive cycles per computer cycle, PAL: 720 000 / 709 379 exactly.
    static constexpr uint32_t kDriveCyclesPerPeriod = 720000;
    static constexpr uint32_t kMachineCyclesPerPeriod = 709379;

    CPU1541();
    void disassembleTrap() override;
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    void cycle() override;
    void reset() override;
    void jam() override;
    // The bus cycle with every access shown to the monitor, out of line.
    [[gnu::noinline]] void watchedCycle();

    // The drive's share of one computer cycle: one drive cycle, and a
    // second one whenever the schedule's remainder runs over (out of line).
    // Watchable: each cycle looks whether the monitor watches the accesses.
    // The clock's slice loop takes the form without the look; it runs a
    // slice on the stepped path instead while an access watchpoint is set.
    template <bool Watchable = true> void clockMachineCycle() {
        clockPhase += kDriveCyclesPerPeriod - kMachineCyclesPerPeriod;
        if (clockPhase >= kMachineCyclesPerPeriod) [[unlikely]]
            clockTwoCycles<Watchable>();
        else
            stepCycle<Watchable>();
    }
    template <bool Watchable> [[gnu::noinline]] void clockTwoCycles();
    // The same share in the clock's slice loop (no watch): the schedule
    // counts down the computer cycles to the next one with two drive cycles
    // instead of adding to the remainder every cycle. clockPhase holds the
    // remainder again where the slice ends and where the drive falls asleep
    // in it; the slice starts from it.
    void beginSlice() {
        countFromPhase();
        inSlice = true;
    }
    void endSlice() {
        inSlice = false;
        clockPhase = slicePhase();
    }
    void sliceMachineCycle() {
        if (--untilSecond == 0) [[unlikely]]
            sliceTwoCycles();
        else
            stepCycle<false>();
    }
    // The machine's own drive (a plain CPU1541) takes its bus directly; any
    // other instance keeps its overrides. Called on the machine's drive the
    // choice is made by the compiler.
    template <bool Watchable = true> void stepCycle() {
        if (this == &cpu1541) [[likely]]
            ownCycle<Watchable>();
        else
            overriddenCycle();
    }

    void requestReset();
    void atnChanged();
    void wakeOnAtn();
    // The sleeping drive runs again: the time it slept passes at once for
    // its timers and the turning disk.
    void wake();
    // The first cycle at which the timers or the disk electronics need
    // attention, after any change to either.
    void refreshEvents() {
        const uint64_t disk = byteReadiesDeferred ? CDiskMechanics::kNever : mechanics.dueCycle;
        nextEvent = disk < nextViaEvent ? disk : nextViaEvent;
    }
    // After a save state was loaded: the read cursor and the timers' events
    // found afresh.
    void stateLoaded() {
        byteReadiesDeferred = false;
        mechanics.stateLoaded();
        syncVias();
    }
    // Before a save state is taken: the timers brought to the drive's clock,
    // so a state says the same whenever it is taken (and loaded), and the
    // read chain up to the CPU's last look at VIA 2.
    void stateSaving() {
        settleElectronics();
        syncVias();
    }
    // The read chain runs only when something depends on it (SYNC, a byte
    // ready, a write to VIA 2). Before the surface changes, the drive falls
    // asleep or resets, or a state is taken, it is brought to where it would
    // stand had it run at every look at VIA 2.
    void settleElectronics() {
        if (byteReadiesDeferred) takeDeferredByteReadies();
        mechanics.settle(driveClock, portAPins());
    }
    // The motor runs and the head has moved bytes within the last revolution.
    bool diskTransferring() const;

    uint8_t driveBusLevels = 0xC0; // bit 6 CLK, bit 7 DATA; 1 = released; other bits 0
    bool driveIdle = false;        // the drive sleeps in its idle trap
    bool irqLine = false;          // an enabled flag is set on either VIA
    bool resetRequest = false;     // reset at the next instruction boundary
    uint64_t driveClock = 0;       // drive cycles since power-on
    uint32_t clockPhase = 0;       // remainder of the clock schedule
    ViaRegisters via1;             // $1800: serial bus
    ViaRegisters via2;             // $1C00: drive mechanics
    CDiskMechanics mechanics;
    uint64_t lastTransferCycle = 0; // the last byte the head moved with the motor on
    uint64_t sleepMachineCycle = 0; // the computer cycle in which the drive fell asleep
    uint8_t owedCycles = 0;         // a drive cycle due in that computer cycle

  private:
    struct DriveBus;
    struct WatchedDriveBus; // the same map, shown to the monitor
    void recomputeBusLevels();
    void updateIrqLine() {
        const bool line = via1.interruptActive() || via2.interruptActive();
        if (line && !irqLine) irqCycle = cycles;
        irqLine = line;
    }
    // Both VIAs' timers brought to this cycle; true when a flag was raised.
    void syncVias() {
        if (via1.catchUp(driveClock) | via2.catchUp(driveClock)) updateIrqLine();
        nextViaEvent = via1.nextEvent < via2.nextEvent ? via1.nextEvent : via2.nextEvent;
        refreshEvents();
    }
    static constexpr uint32_t kPhaseStep = kDriveCyclesPerPeriod - kMachineCyclesPerPeriod;
    // The computer cycles from the remainder to the next one that runs over.
    void countFromPhase() {
        countBase = clockPhase;
        countStart = untilSecond =
            (kMachineCyclesPerPeriod - clockPhase + kPhaseStep - 1) / kPhaseStep;
    }
    uint32_t slicePhase() const { return countBase + (countStart - untilSecond) * kPhaseStep; }
    [[gnu::noinline]] void sliceTwoCycles();
    template <bool Watchable> void twoDriveCycles();
    template <bool DecideBoundary> bool startCycle();
    MicroOp boundaryStep();
    template <bool Watchable> [[gnu::noinline]] void ownCycle();
    // Out of line: rare, or large enough to crowd the common cycle.
    [[gnu::noinline]] void overriddenCycle();
    [[gnu::noinline]] void serviceEvents();
    [[gnu::noinline]] void resetAtFetch();
    [[gnu::noinline]] void takeTrap();
    // The timers change only at their events, which are taken at the start
    // of a cycle: between them only the counters and latches need a VIA's
    // timers brought to now (and ACR, whose mode they count in).
    static bool isTimerRegister(uint8_t reg) { return reg >= 4 && reg <= 11 && reg != 10; }
    void catchUpTimers(ViaRegisters& via) {
        if (via.catchUp(driveClock)) updateIrqLine();
        nextViaEvent = via1.nextEvent < via2.nextEvent ? via1.nextEvent : via2.nextEvent;
        refreshEvents();
    }
    void serviceDisk();
    void byteReady();
    // A byte ready the drive cannot see: CA1 is flagged already, SO is off
    // and the head reads silence, whose byte readies keep their own
    // schedule. Such byte readies are not taken as events; port A, a write
    // to VIA 2 or a settle takes them (settle as they came, each in its own
    // cycle), and any other look runs the chain as before.
    bool byteReadiesUnseen() const;
    [[gnu::noinline]] void takeDeferredByteReadies();
    void fallAsleep();
    void runTrap(uint8_t trap);
    uint8_t readSerialPort() const;
    [[gnu::noinline]] uint8_t readVia1(uint8_t reg);
    [[gnu::noinline]] void writeVia1(uint8_t reg, uint8_t value);
    [[gnu::noinline]] uint8_t readVia2(uint8_t reg);
    [[gnu::noinline]] void writeVia2(uint8_t reg, uint8_t value);
    void writeMechanicsPort(uint8_t output, uint8_t direction);
    uint8_t portAPins() const { return ViaRegisters::portRead(via2.ora, via2.ddra, 0xFF); }

    uint32_t untilSecond = 1, countStart = 1, countBase = 0; // the slice's schedule
    bool inSlice = false;
    bool byteReadiesDeferred = false; // the disk's byte readies are not events now
    uint64_t nextViaEvent = 0;        // the first cycle either VIA's timers need
    uint64_t nextEvent = 0;           // the earlier of that and the disk's next byte ready
};
