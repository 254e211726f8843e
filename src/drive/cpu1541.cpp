#include "drive/cpu1541.h"
#include "cia/cia.h"
#include "core/inlining.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/microops.h"
#include "drive/diskimage.h"
#include "host/presenter.h"
#include "monitor/monitor.h"

#include <cstring>

namespace {
// Serial bus bits, as in the line-level bytes and on VIA 1 port B.
constexpr uint8_t BUS_ATN = 0x10;
constexpr uint8_t BUS_CLK = 0x40;
constexpr uint8_t BUS_DATA = 0x80;
constexpr uint8_t PB_DATA_IN = 0x01;
constexpr uint8_t PB_DATA_OUT = 0x02;
constexpr uint8_t PB_CLK_IN = 0x04;
constexpr uint8_t PB_CLK_OUT = 0x08;
constexpr uint8_t PB_ATN_ACK = 0x10;
constexpr uint8_t PB_ATN_IN = 0x80;
// Output pins that are inputs float high at the gates behind them.
constexpr uint8_t PB_FLOATING_OUTPUTS = PB_DATA_OUT | PB_CLK_OUT | PB_ATN_ACK;

// VIA 2 port B: stepper phase, motor, LED, write-protect sense, zone, SYNC.
constexpr uint8_t PB_STEPPER = 0x03;
constexpr uint8_t PB_MOTOR = 0x04;
constexpr uint8_t PB_LED = 0x08;
constexpr uint8_t PB_SYNC = 0x80;
constexpr uint8_t PB_ZONE_SHIFT = 5;

// VIA 2 control lines as the drive wires them: CA2 high enables byte ready
// on SO, CB2 low selects write mode (both as plain outputs).
constexpr uint8_t PCR_CA2_MASK = 0x0E;
constexpr uint8_t PCR_CA2_HIGH = 0x0E;
constexpr uint8_t PCR_CB2_MASK = 0xE0;
constexpr uint8_t PCR_CB2_LOW = 0xC0;

// Drive RAM locations the idle test reads.
constexpr uint16_t RAM_ATN_PENDING = 0x007C;
constexpr uint16_t RAM_IDLE_BUSY = 0x026C;

// Where the firmware goes on after each trap.
constexpr uint16_t IDLE_LOOP = 0xEBFF;
constexpr uint16_t AFTER_BLOCK_WRITE = 0xF5DC;
constexpr uint16_t AFTER_FORMAT = 0xFD8B;

// A revolution in drive cycles: the window of "the head is transferring".
constexpr uint64_t kTransferWindow = CDiskImage::kRevolutionTicks / CDiskMechanics::kTicksPerCycle;
} // namespace

// The drive's memory map bound without virtual calls; RDY is never pulled.
struct CPU1541::DriveBus {
    static uint8_t read(CPU6510& cpu, uint16_t address) {
        return static_cast<CPU1541&>(cpu).CPU1541::read(address);
    }
    static void write(CPU6510& cpu, uint16_t address, uint8_t value) {
        static_cast<CPU1541&>(cpu).CPU1541::write(address, value);
    }
    static bool isStalled(CPU6510&) { return false; }
    // The instruction boundary decided in the engine's own step.
    static MicroOp atBoundary(CPU6510& cpu) { return static_cast<CPU1541&>(cpu).boundaryStep(); }
};
// The same map while an access watchpoint is set.
struct CPU1541::WatchedDriveBus : MonitorWatchedBus<DriveBus, MonitorCpu::Drive> {};

CPU1541::CPU1541() = default;

// $F2 and its trap number: two bytes.
void CPU1541::disassembleTrap() {
    std::strcpy(disasmText, "KIL - EXTENSION");
    disasmAddr = uint16_t(disasmAddr + 2);
}

uint8_t CPU1541::read(uint16_t address) {
    if (address < 0x1000) return driveRam[address & 0x07FF];
    if (address >= 0xC000) return driveRom[address & 0x3FFF];
    if ((address & 0xFC00) == 0x1800) return readVia1(uint8_t(address & 15));
    if ((address & 0xFC00) == 0x1C00) return readVia2(uint8_t(address & 15));
    return uint8_t(address >> 8); // open bus: the last byte on it was the address high byte
}

void CPU1541::write(uint16_t address, uint8_t value) {
    if (address < 0x1000)
        driveRam[address & 0x07FF] = value;
    else if ((address & 0xFC00) == 0x1800)
        writeVia1(uint8_t(address & 15), value);
    else if ((address & 0xFC00) == 0x1C00)
        writeVia2(uint8_t(address & 15), value);
}

// Byte readies of the cycles before this one: SO sets V before this
// cycle's step (with CA2 high), CA1 flags and port A latches.
void CPU1541::serviceDisk() {
    if (mechanics.runTo(driveClock, portAPins()) == 0) return;
    byteReady();
}

bool CPU1541::byteReadiesUnseen() const {
    return (via2.ifr & VIA_IFR_CA1) && (via2.pcr & PCR_CA2_MASK) != PCR_CA2_HIGH &&
           mechanics.readsSilence();
}

void CPU1541::takeDeferredByteReadies() {
    byteReadiesDeferred = false;
    if (mechanics.catchUp(driveClock, portAPins()) != 0) byteReady();
    refreshEvents();
}

void CPU1541::byteReady() {
    via2.ifr |= VIA_IFR_CA1;
    if (via2.acr & VIA_ACR_PA_LATCH) via2.portALatch = mechanics.dataLatch;
    if ((via2.pcr & PCR_CA2_MASK) == PCR_CA2_HIGH) p |= FLAG_V;
    if (mechanics.writeMode && mechanics.motorOn) lastTransferCycle = driveClock;
    updateIrqLine();
}

// The drive clock and the events due at its start; false when a trap
// took the cycle. The bus of the machine's own drive decides the
// instruction boundary in the engine's step (boundaryStep); any other
// instance has it decided here.
template <bool DecideBoundary> [[gnu::always_inline]] inline bool CPU1541::startCycle() {
    ++driveClock;
    if (driveClock >= nextEvent) [[unlikely]]
        serviceEvents();
    if (DecideBoundary && microOp == MicroOp::Fetch) microOp = boundaryStep();
    if (microOp == MicroOp::Trap) [[unlikely]] {
        takeTrap();
        return false;
    }
    return true;
}

// The same recognition as the computer's CPU: a request raised in cycle n
// is taken from cycle n + 2, and CLI/SEI act one poll late.
MicroOp CPU1541::boundaryStep() {
    if (resetRequest) [[unlikely]] {
        resetAtFetch();
        return MicroOp::FetchPolled;
    }
    if (irqLine && irqMaskForPoll() == 0 && cycles - irqCycle >= 2) return MicroOp::IrqOpcodeRead;
    return MicroOp::FetchPolled;
}

// The common cycle stays small: events, traps, the monitor and any other
// instance are out of line, so the step keeps the RAM and ROM accesses and
// the micro-operation switch to itself.
template <bool Watchable> ORVANEL_FLATTEN void CPU1541::ownCycle() {
    if (!startCycle<false>()) return;
    if (Watchable && monitorWatchesAccess) [[unlikely]]
        watchedCycle();
    else
        execute<DriveBus>();
}
template void CPU1541::ownCycle<false>();
template void CPU1541::ownCycle<true>();

void CPU1541::cycle() {
    stepCycle();
}

void CPU1541::overriddenCycle() {
    if (startCycle<true>()) CPU6510::cycle();
}

// Byte readies and timer events due at the start of this cycle.
void CPU1541::serviceEvents() {
    if (driveClock >= mechanics.dueCycle && !byteReadiesDeferred) {
        serviceDisk();
        byteReadiesDeferred = byteReadiesUnseen();
    }
    if (driveClock >= nextViaEvent) syncVias();
    refreshEvents();
}

void CPU1541::resetAtFetch() {
    reset();
}

// The trap opcode's number byte, then the firmware's routine at once.
void CPU1541::takeTrap() {
    settleElectronics(); // the traps write the surface
    const uint8_t trap = read(pc);
    pc = uint16_t(pc + 1);
    dataLatch = trap;
    runTrap(trap);
    microOp = MicroOp::Fetch;
}

void CPU1541::watchedCycle() {
    execute<WatchedDriveBus>();
}

// The two drive cycles of a computer cycle whose remainder ran over; a
// drive that falls asleep in the first owes the second.
template <bool Watchable> [[gnu::always_inline]] inline void CPU1541::twoDriveCycles() {
    stepCycle<Watchable>();
    if (driveIdle) {
        owedCycles = 1;
        return;
    }
    stepCycle<Watchable>();
}

template <bool Watchable> void CPU1541::clockTwoCycles() {
    clockPhase -= kMachineCyclesPerPeriod;
    twoDriveCycles<Watchable>();
}
template void CPU1541::clockTwoCycles<false>();
template void CPU1541::clockTwoCycles<true>();

void CPU1541::sliceTwoCycles() {
    clockPhase = countBase + countStart * kPhaseStep - kMachineCyclesPerPeriod;
    countFromPhase();
    twoDriveCycles<false>();
}

void CPU1541::reset() {
    settleElectronics();
    baseReset();
    ram = driveRam;
    rom = driveRom;
    driveBusLevels = BUS_CLK | BUS_DATA;
    syncVias();
    via1.resetRegisters();
    via2.resetRegisters();
    syncVias();
    mechanics.reset(driveClock);
    refreshEvents();
    irqLine = false;
    resetRequest = false;
    prevIFlag = 0;
    pc = readWord(0xFFFC);
    driveIdle = false;
    presenter.driveLed = 0;
}

// A JAM opcode other than the trap skips one byte and execution goes on.
void CPU1541::jam() {
    pc = uint16_t(pc + 1);
}

void CPU1541::requestReset() {
    resetRequest = true;
    wake();
}

// ATN through the input inverter on VIA 1 CA1: asserting ATN is a rising
// edge there. The firmware's own interrupt handler acts on the flag.
void CPU1541::atnChanged() {
    recomputeBusLevels();
    const bool asserted = !(cia2.c64BusLevels & BUS_ATN);
    if (via1.setCa1(asserted, 0xFF)) updateIrqLine();
}

void CPU1541::wakeOnAtn() {
    wake();
}

void CPU1541::fallAsleep() {
    if (inSlice) clockPhase = slicePhase(); // wake() goes on from it
    settleElectronics();
    driveIdle = true;
    sleepMachineCycle = theApp.machineCycles;
    owedCycles = 0;
}

// The computer cycles skipped since the sleep began (not the one it began
// in, nor the present one) follow the clock schedule in one step.
void CPU1541::wake() {
    if (!driveIdle) return;
    driveIdle = false;
    const uint64_t now = theApp.machineCycles;
    const uint64_t skipped = now > sleepMachineCycle + 1 ? now - sleepMachineCycle - 1 : 0;
    const uint64_t total = clockPhase + skipped * kDriveCyclesPerPeriod;
    const uint64_t elapsed = total / kMachineCyclesPerPeriod + owedCycles;
    clockPhase = uint32_t(total % kMachineCyclesPerPeriod);
    countFromPhase(); // woken within a slice: its schedule goes on from here
    owedCycles = 0;
    if (elapsed == 0) return;
    driveClock += elapsed;
    cycles += uint32_t(elapsed);
    mechanics.skipTo(driveClock);
    syncVias();                         // the timers run through the sleep at once
    if (irqLine) irqCycle = cycles - 2; // raised while asleep: due at once
}

bool CPU1541::diskTransferring() const {
    return mechanics.motorOn && !driveIdle && driveClock - lastTransferCycle < kTransferWindow;
}

// A port B pin is low when it is an output holding 0; inputs are pulled up.
// The line drivers invert, so a low pin releases its line. DATA is also
// held by the ATN acknowledge gate while PB4 and ATN agree.
void CPU1541::recomputeBusLevels() {
    const uint8_t pinsLow = uint8_t(via1.ddrb & ~via1.orb);
    const bool atnReleased = (cia2.c64BusLevels & BUS_ATN) != 0;
    const bool ackHigh = !(pinsLow & PB_ATN_ACK);
    uint8_t levels = 0;
    if (pinsLow & PB_CLK_OUT) levels |= BUS_CLK;
    if ((pinsLow & PB_DATA_OUT) && ackHigh != atnReleased) levels |= BUS_DATA;
    driveBusLevels = levels;
}

// Inputs read inverted; the device address switches (PB5, PB6) read 0 for
// device 8. Outputs read back their register, PB7 under ACR bit 7 is
// timer 1's output.
uint8_t CPU1541::readSerialPort() const {
    const uint8_t c64 = cia2.c64BusLevels;
    const uint8_t lines = uint8_t(c64 & driveBusLevels);
    uint8_t pins = PB_FLOATING_OUTPUTS;
    if (!(lines & BUS_DATA)) pins |= PB_DATA_IN;
    if (!(lines & BUS_CLK)) pins |= PB_CLK_IN;
    if (!(c64 & BUS_ATN)) pins |= PB_ATN_IN;
    uint8_t value = ViaRegisters::portRead(via1.orb, via1.ddrb, pins);
    if (via1.acr & VIA_ACR_T1_PB7) value = uint8_t((value & 0x7F) | (via1.t1Output ? 0x80 : 0));
    return value;
}

uint8_t CPU1541::readVia1(uint8_t reg) {
    if (isTimerRegister(reg)) catchUpTimers(via1);
    uint8_t value;
    switch (reg) {
    case 0: return readSerialPort();
    case 1: // not connected: the pins read high; the read acknowledges CA1
        via1.ifr &= uint8_t(~(VIA_IFR_CA1 | VIA_IFR_CA2));
        updateIrqLine();
        return ViaRegisters::portRead(via1.ora, via1.ddra, 0xFF);
    case 15: return ViaRegisters::portRead(via1.ora, via1.ddra, 0xFF);
    default:
        value = via1.readRegister(reg);
        updateIrqLine();
        return value;
    }
}

void CPU1541::writeVia1(uint8_t reg, uint8_t value) {
    const bool timers = isTimerRegister(reg);
    if (timers) catchUpTimers(via1);
    via1.writeRegister(reg, value);
    if (reg == 1) via1.ifr &= uint8_t(~(VIA_IFR_CA1 | VIA_IFR_CA2));
    if (reg == 0 || reg == 2) recomputeBusLevels();
    updateIrqLine();
    if (timers) catchUpTimers(via1);
}

// Byte readies were taken at the start of the cycle, so only SYNC needs the
// electronics run up to now, and not even it while the chain shows that
// SYNC stays off until the next byte ready.
uint8_t CPU1541::readVia2(uint8_t reg) {
    if (isTimerRegister(reg)) catchUpTimers(via2);
    // Port A shows the byte of the latest byte ready, deferred or not.
    const bool portA = reg == 1 || reg == 15;
    if (reg != 0 && ((portA && byteReadiesDeferred) || mechanics.deferLook(driveClock)) &&
        mechanics.runTo(driveClock, portAPins()) != 0)
        byteReady();
    switch (reg) {
    case 0: {
        if (!mechanics.deferSyncLook(driveClock) && mechanics.runTo(driveClock, portAPins()) != 0)
            byteReady();
        uint8_t pins = uint8_t(0x6F | diskImage.writeProtectSense());
        if (!mechanics.syncActive()) pins |= PB_SYNC;
        return ViaRegisters::portRead(via2.orb, via2.ddrb, pins);
    }
    case 1:
    case 15: {
        if (reg == 1) {
            via2.ifr &= uint8_t(~(VIA_IFR_CA1 | VIA_IFR_CA2));
            updateIrqLine();
            if (byteReadiesDeferred) { // the next one is seen again
                byteReadiesDeferred = false;
                refreshEvents();
            }
        }
        if (mechanics.motorOn) lastTransferCycle = driveClock;
        const uint8_t pins = (via2.acr & VIA_ACR_PA_LATCH) ? via2.portALatch : mechanics.dataLatch;
        return ViaRegisters::portRead(via2.ora, via2.ddra, pins);
    }
    default: {
        const uint8_t value = via2.readRegister(reg);
        updateIrqLine();
        return value;
    }
    }
}

void CPU1541::writeVia2(uint8_t reg, uint8_t value) {
    const bool timers = isTimerRegister(reg);
    if (timers) catchUpTimers(via2);
    if (mechanics.runTo(driveClock, portAPins()) != 0) byteReady();
    byteReadiesDeferred = false; // the write may show them (each branch refreshes the events)
    if (reg == 0 || reg == 2) {
        writeMechanicsPort(reg == 0 ? value : via2.orb, reg == 2 ? value : via2.ddrb);
        refreshEvents();
        return;
    }
    via2.writeRegister(reg, value);
    if (reg == 1) via2.ifr &= uint8_t(~(VIA_IFR_CA1 | VIA_IFR_CA2));
    if (reg == 12) mechanics.setWriteMode((value & PCR_CB2_MASK) == PCR_CB2_LOW, driveClock);
    updateIrqLine();
    if (timers) catchUpTimers(via2);
    refreshEvents(); // the mode may have moved the next byte ready
}

// The mechanics see the output pins; an input pin drives nothing. A write
// of either the output or the direction register changes them.
void CPU1541::writeMechanicsPort(uint8_t output, uint8_t direction) {
    const uint8_t oldPins = uint8_t(via2.orb & via2.ddrb);
    via2.orb = output;
    via2.ddrb = direction;
    const uint8_t pins = uint8_t(output & direction);
    presenter.driveLed = (pins & PB_LED) ? 1 : 0;
    if ((oldPins ^ pins) & PB_MOTOR) mechanics.setMotor(pins & PB_MOTOR, driveClock);
    mechanics.setZone(uint8_t(pins >> PB_ZONE_SHIFT));
    if ((oldPins ^ pins) & PB_STEPPER) mechanics.setStepperPhase(pins & PB_STEPPER, driveClock);
}

// A trap number outside the ROM area is a plain JAM: with it the trap
// opcode and one more byte are skipped.
void CPU1541::runTrap(uint8_t trap) {
    if (pc <= 0xC000) {
        jam();
        return;
    }
    switch (trap) {
    case 0: // idle test in the firmware's main loop
        if (driveRam[RAM_IDLE_BUSY] == 0 && driveRam[RAM_ATN_PENDING] == 0) fallAsleep();
        pc = IDLE_LOOP;
        break;
    case 1:
        diskImage.writeBackSector();
        pc = AFTER_BLOCK_WRITE;
        break;
    case 2:
        diskImage.formatTrack();
        pc = AFTER_FORMAT;
        break;
    default: jam(); break;
    }
}
