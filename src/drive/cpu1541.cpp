#include "drive/cpu1541.h"
#include "cia/cia.h"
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

// VIA 2 port B: stepper phase, LED, write-protect sense, SYNC.
constexpr uint8_t PB_STEPPER = 0x03;
constexpr uint8_t PB_LED = 0x08;
constexpr uint8_t PB_WRITE_PROTECT = 0x10;
constexpr uint8_t PB_SYNC = 0x80;

// CA2 as a constant high output: the firmware has enabled byte-ready on SO.
constexpr uint8_t PCR_CA2_MASK = 0x0E;

// Drive RAM locations the idle test reads.
constexpr uint16_t RAM_ATN_PENDING = 0x007C;
constexpr uint16_t RAM_IDLE_BUSY = 0x026C;

// Where the firmware goes on after each trap.
constexpr uint16_t IDLE_LOOP = 0xEBFF;
constexpr uint16_t AFTER_BLOCK_WRITE = 0xF5DC;
constexpr uint16_t AFTER_FORMAT = 0xFD8B;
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
};
// The same map while an access watchpoint is set.
struct CPU1541::WatchedDriveBus : CPU1541::DriveBus {
    static uint8_t read(CPU6510& cpu, uint16_t address) {
        const uint8_t value = DriveBus::read(cpu, address);
        monitor.noteAccess(MonitorCpu::Drive, address, value, ACCESS_READ);
        return value;
    }
    static void write(CPU6510& cpu, uint16_t address, uint8_t value) {
        monitor.noteAccess(MonitorCpu::Drive, address, value, ACCESS_WRITE);
        DriveBus::write(cpu, address, value);
    }
};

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

[[gnu::flatten]] void CPU1541::cycle() {
    advanceViaTimers();
    if (microOp == MicroOp::Fetch) {
        // No NMI, and no interrupt latency: the boundary looks at the
        // request and the I flag as they are now.
        if (resetRequest)
            reset();
        else if (viaIrqPending && !(p & FLAG_I))
            microOp = MicroOp::IrqOpcodeRead;
        else
            microOp = MicroOp::FetchPolled;
    }
    switch (microOp) {
    case MicroOp::PhpPush:
    case MicroOp::Bvc:
    case MicroOp::Bvs:
        // Byte-ready is wired to SO: with it enabled a byte is always ready.
        if ((via2.pcr & PCR_CA2_MASK) == PCR_CA2_MASK) p |= FLAG_V;
        break;
    case MicroOp::Trap: {
        const uint8_t trap = read(pc);
        pc = uint16_t(pc + 1);
        dataLatch = trap;
        runTrap(trap);
        microOp = MicroOp::Fetch;
        return;
    }
    default: break;
    }
    // The machine's own drive (a plain CPU1541) takes its bus directly; any
    // other instance keeps its overrides.
    if (this == &cpu1541) {
        if (monitorWatchesAccess) [[unlikely]]
            watchedCycle();
        else
            execute<DriveBus>();
    } else
        CPU6510::cycle();
}

void CPU1541::watchedCycle() {
    execute<WatchedDriveBus>();
}

void CPU1541::reset() {
    baseReset();
    ram = driveRam;
    rom = driveRom;
    driveBusLevels = BUS_CLK | BUS_DATA;
    via1.resetRegisters();
    via2.resetRegisters();
    viaIrqPending = false;
    resetRequest = false;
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
    driveIdle = false;
}

void CPU1541::atnChanged() {
    recomputeBusLevels();
}

// The firmware learns of ATN through its pending byte; the VIA 1 CA1
// interrupt a real drive takes here is left out.
void CPU1541::wakeOnAtn() {
    driveRam[RAM_ATN_PENDING] = 1;
    driveIdle = false;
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

// Inputs read inverted; the device address switches (PB5, PB6) read 0 for device 8.
uint8_t CPU1541::readSerialPort() const {
    const uint8_t c64 = cia2.c64BusLevels;
    const uint8_t lines = uint8_t(c64 & driveBusLevels);
    uint8_t value = uint8_t(via1.orb & (PB_DATA_OUT | PB_CLK_OUT | PB_ATN_ACK));
    if (!(lines & BUS_DATA)) value |= PB_DATA_IN;
    if (!(lines & BUS_CLK)) value |= PB_CLK_IN;
    if (!(c64 & BUS_ATN)) value |= PB_ATN_IN;
    return value;
}

uint8_t CPU1541::readVia1(uint8_t reg) {
    switch (reg) {
    case 0: return readSerialPort();
    case 1:
    case 15: return 0xFF;
    default: return via1.readRegister(reg);
    }
}

void CPU1541::writeVia1(uint8_t reg, uint8_t value) {
    via1.writeRegister(reg, value);
    if (reg == 0 || reg == 2) recomputeBusLevels();
}

uint8_t CPU1541::readVia2(uint8_t reg) {
    switch (reg) {
    case 0: {
        // The head stays on a sync byte; any other poll moves it on.
        const bool sync = diskImage.atSync();
        const uint8_t sense = diskImage.writeProtectSense();
        return sync ? uint8_t(sense | (via2.orb & ~PB_SYNC)) : uint8_t(sense | via2.orb | PB_SYNC);
    }
    case 1:
    case 15: return diskImage.readHeadByte();
    case 4: viaIrqPending = false; return via2.readRegister(reg);
    default: return via2.readRegister(reg);
    }
}

void CPU1541::writeVia2(uint8_t reg, uint8_t value) {
    if (reg == 0)
        writeMechanicsPort(value);
    else
        via2.writeRegister(reg, value); // port A bytes never reach the surface: trap 1 writes
}

// LED, then the stepper, then the latch; PB4 is an input and never stored.
void CPU1541::writeMechanicsPort(uint8_t value) {
    const uint8_t old = via2.orb;
    if ((old ^ value) & PB_LED) {
        presenter.driveLed = (value & PB_LED) ? 1 : 0;
        if (theApp.fastDiskAccess.load(std::memory_order_relaxed)) presenter.skipPacing = 1;
    }
    const uint8_t oldPhase = old & PB_STEPPER;
    const uint8_t newPhase = value & PB_STEPPER;
    if (oldPhase != newPhase) {
        if (oldPhase == ((newPhase + 1) & PB_STEPPER))
            diskImage.stepOut();
        else if (oldPhase == ((newPhase - 1) & PB_STEPPER))
            diskImage.stepIn();
    }
    via2.orb = uint8_t(value & ~PB_WRITE_PROTECT);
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
        driveIdle = driveRam[RAM_IDLE_BUSY] == 0 && driveRam[RAM_ATN_PENDING] == 0;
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
