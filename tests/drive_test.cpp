// The drive CPU: memory map, VIA registers and timers, the serial bus with the
// ATN acknowledge, sleeping and waking, the firmware traps and byte-ready.
// The firmware is our own stand-in (tests/asm/drive_firmware.asm).
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "host/presenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <tuple>
#include <vector>

namespace {
// Addresses in the stand-in firmware.
constexpr uint16_t kPark = 0xC100;    // JMP to itself, interrupts masked
constexpr uint16_t kWaitIrq = 0xC110; // CLI, then JMP to itself
constexpr uint16_t kUnknownTrap = 0xC120;
constexpr uint16_t kUnknownTrapStop = 0xC124;
constexpr uint16_t kIdleLoop = 0xEBFF;
constexpr uint16_t kBlockWrite = 0xF594;
constexpr uint16_t kAfterBlockWrite = 0xF5DF; // its JMP to itself
constexpr uint16_t kFormat = 0xFB0C;
constexpr uint16_t kAfterFormat = 0xFD8E;

// Counters the firmware keeps in drive RAM.
constexpr uint16_t kAtnCount = 0x0300;
constexpr uint16_t kIdleCount = 0x0301;
constexpr uint16_t kAfterWriteCount = 0x0302;
constexpr uint16_t kBeforeWriteCount = 0x0303;
constexpr uint16_t kAfterFormatCount = 0x0304;
constexpr uint16_t kIrqCount = 0x0310;

std::vector<uint8_t> readFirmware() {
    std::ifstream file(ORVANEL_TEST_BIN_DIR "/drive_firmware.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class Drive : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memcpy(savedRom, driveRom, kDriveRomSize);
        std::vector<uint8_t> firmware = readFirmware();
        ASSERT_EQ(firmware.size(), kDriveRomSize);
        std::memcpy(driveRom, firmware.data(), kDriveRomSize);
        std::memset(driveRam, 0, kDriveRamSize);
        cia2.c64BusLevels = 0xD0; // the C64 releases all three lines
        cpu1541.reset();
    }
    void TearDown() override {
        std::memcpy(driveRom, savedRom, kDriveRomSize);
        std::memset(driveRam, 0, kDriveRamSize);
        cpu1541.reset();
    }

    static void runCycles(int n) {
        for (int i = 0; i < n; ++i)
            cpu1541.cycle();
    }
    // Runs until the drive starts the instruction at address; false after limit cycles.
    static bool runTo(uint16_t address, int limit = 1000) {
        for (int i = 0; i < limit; ++i) {
            cpu1541.cycle();
            if (cpu1541.microOp != MicroOp::Fetch && cpu1541.instrAddr == address) return true;
        }
        return false;
    }
    static void jumpTo(uint16_t address) {
        cpu1541.pc = address;
        cpu1541.microOp = MicroOp::Fetch;
    }
    // Places a program in drive RAM and starts it.
    static void runFromRam(uint16_t address, std::initializer_list<uint8_t> bytes) {
        std::memcpy(driveRam + address, bytes.begin(), bytes.size());
        jumpTo(address);
    }

    uint8_t savedRom[kDriveRomSize];
};

TEST_F(Drive, MemoryMapDecodesRamMirrorViasRomAndOpenBus) {
    cpu1541.write(0x0005, 0xAB);
    EXPECT_EQ(cpu1541.read(0x0805), 0xAB); // 2 KB of RAM seen twice
    cpu1541.write(0x0F00, 0x5A);
    EXPECT_EQ(driveRam[0x0700], 0x5A);

    EXPECT_EQ(cpu1541.read(0x1000), 0x10); // unmapped: the address high byte
    EXPECT_EQ(cpu1541.read(0x8123), 0x81);
    EXPECT_EQ(cpu1541.read(0xBFFF), 0xBF);

    EXPECT_EQ(cpu1541.read(0xFFFC), driveRom[0x3FFC]);
    const uint8_t romByte = driveRom[0];
    cpu1541.write(0xC000, uint8_t(~romByte));
    EXPECT_EQ(cpu1541.read(0xC000), romByte);

    cpu1541.write(0x1801, 0x12);
    EXPECT_EQ(cpu1541.read(0x1801), 0xFF); // VIA 1 port A reads as pulled up
    EXPECT_EQ(cpu1541.via1.ora, 0x12);

    // Each VIA repeats its 16 registers through its 1 KB.
    cpu1541.write(0x1BF3, 0x42);
    EXPECT_EQ(cpu1541.via1.ddra, 0x42);
    cpu1541.write(0x1FEB, 0x40);
    EXPECT_EQ(cpu1541.via2.acr, 0x40);
    EXPECT_EQ(cpu1541.read(0x1C0B), 0x40);
    EXPECT_EQ(cpu1541.via1.acr, 0x00);
}

TEST_F(Drive, FreeRunningTimer1RequestsEveryLatchPlusOneCyclesUntilAcknowledged) {
    jumpTo(kPark); // interrupts masked: the request stays pending
    constexpr int latch = 37;
    cpu1541.write(0x1C0B, VIA_ACR_T1_FREE);
    cpu1541.write(0x1C0E, 0x80 | VIA_IFR_T1);
    cpu1541.write(0x1C04, latch);
    cpu1541.write(0x1C05, 0x00); // loads the counter

    std::vector<int> requests; // cycle numbers at which a request appeared
    for (int cycle = 1; cycle <= 4 * (latch + 1); ++cycle) {
        cpu1541.cycle();
        if (!cpu1541.viaIrqPending) continue;
        requests.push_back(cycle);
        cpu1541.write(0x1C0D, 0x7F); // clearing the flag does not end the request
        EXPECT_TRUE(cpu1541.viaIrqPending);
        cpu1541.read(0x1C04);
        EXPECT_FALSE(cpu1541.viaIrqPending);
    }
    EXPECT_EQ(requests, (std::vector<int>{38, 76, 114, 152}));
}

TEST_F(Drive, Timer2CountsOnlyWithAcrBit5Clear) {
    jumpTo(kPark);
    cpu1541.write(0x1C08, 0x00);
    cpu1541.write(0x1C09, 0x10);
    cpu1541.write(0x1C0B, VIA_ACR_T2_PULSES);
    runCycles(100);
    EXPECT_EQ(cpu1541.via2.t2Counter, 0x1000);

    cpu1541.write(0x1C0B, 0x00);
    cpu1541.write(0x1C08, 3);
    cpu1541.write(0x1C09, 0); // one-shot from 3: flags after 4 cycles
    runCycles(3);
    EXPECT_EQ(cpu1541.via2.ifr & VIA_IFR_T2, 0);
    runCycles(1);
    EXPECT_EQ(cpu1541.via2.ifr & VIA_IFR_T2, VIA_IFR_T2);
    cpu1541.read(0x1C08);
    EXPECT_EQ(cpu1541.via2.ifr & VIA_IFR_T2, 0);
}

TEST_F(Drive, OneShotTimer1KeepsCountingAndFlagsAgainEvery65536Cycles) {
    jumpTo(kPark);
    cpu1541.p |= FLAG_I; // the request stays pending
    cpu1541.write(0x1C0E, 0x80 | VIA_IFR_T1);
    cpu1541.write(0x1C04, 5);
    cpu1541.write(0x1C05, 0x00);
    runCycles(6);
    EXPECT_TRUE(cpu1541.viaIrqPending);
    EXPECT_EQ(cpu1541.via2.t1Counter, 0xFFFF); // no reload in one-shot mode
    cpu1541.read(0x1C04);
    runCycles(65535);
    EXPECT_FALSE(cpu1541.viaIrqPending);
    runCycles(1);
    EXPECT_TRUE(cpu1541.viaIrqPending);
    EXPECT_EQ(cpu1541.via2.ifr & VIA_IFR_T1, VIA_IFR_T1);
}

TEST_F(Drive, Timer1LatchWritesLeaveTheCounterAndTheResetKeepsTheTimers) {
    ViaRegisters& via = cpu1541.via1;
    via.t1Counter = 0x1234;
    via.ifr = VIA_IFR_T1;
    cpu1541.write(0x1806, 0x78);
    cpu1541.write(0x1807, 0x56); // latch only: the counter runs on, the flag stays
    EXPECT_EQ(via.t1Latch, 0x5678);
    EXPECT_EQ(via.t1Counter, 0x1234);
    EXPECT_EQ(via.ifr, VIA_IFR_T1);
    EXPECT_EQ(cpu1541.read(0x1806), 0x78);
    EXPECT_EQ(cpu1541.read(0x1807), 0x56);

    cpu1541.write(0x1805, 0x9A); // the high byte at 5 starts the timer
    EXPECT_EQ(via.t1Counter, 0x9A78);
    EXPECT_EQ(via.ifr, 0);

    via.t2Counter = 0x4321;
    via.t2Latch = 0x0102;
    via.sr = 0x33;
    via.ora = via.ddra = via.orb = via.ddrb = 0xFF;
    via.acr = via.pcr = via.ifr = via.ier = 0x7F;
    cpu1541.reset();
    EXPECT_EQ(std::tie(via.ora, via.ddra, via.orb, via.ddrb), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(std::tie(via.acr, via.pcr, via.ifr, via.ier), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(std::tie(via.t1Counter, via.t1Latch, via.t2Counter, via.t2Latch, via.sr),
              std::make_tuple(0x9A78, 0x9A78, 0x4321, 0x0102, 0x33));
}

// The one-cycle timer step takes a shortcut while neither counter is at 0;
// from any register state it must end where the general step does, and both
// where the timers' rule puts them.
TEST(ViaTimers, OneCycleStepMatchesTheGeneralStepFromAnyState) {
    std::mt19937 random(1541);
    auto counter = [&random]() -> uint16_t {
        switch (random() % 4) {
        case 0: return uint16_t(random() % 3); // at or next to the underflow
        case 1: return uint16_t(0xFFFF - random() % 2);
        default: return uint16_t(random());
        }
    };
    auto state = [](const ViaRegisters& v) {
        return std::make_tuple(v.ora, v.ddra, v.orb, v.ddrb, v.t1Counter, v.t1Latch, v.t2Counter,
                               v.t2Latch, v.sr, v.acr, v.pcr, v.ifr, v.ier);
    };
    // One cycle by the rule: each counter passes from 0 to below 0; timer 1
    // then reloads only when free-running, timer 2 stands while ACR bit 5 is set.
    auto rule = [](ViaRegisters& v) {
        const bool t1Underflow = v.t1Counter == 0;
        v.t1Counter = uint16_t(v.t1Counter - 1);
        if (t1Underflow) {
            if (v.acr & 0x40) v.t1Counter = v.t1Latch;
            v.ifr |= 0x40;
        }
        if (!(v.acr & 0x20)) {
            if (v.t2Counter == 0) v.ifr |= 0x20;
            v.t2Counter = uint16_t(v.t2Counter - 1);
        }
        return t1Underflow;
    };
    for (int trial = 0; trial < 100000; ++trial) {
        ViaRegisters fast;
        fast.t1Counter = counter();
        fast.t1Latch = counter();
        fast.t2Counter = counter();
        fast.t2Latch = counter();
        fast.acr = uint8_t(random());
        fast.ifr = uint8_t(random() & 0x7F);
        fast.ier = uint8_t(random() & 0x7F);
        ViaRegisters full = fast, expected = fast;
        for (int step = 0; step < 4; ++step) {
            const bool expectedUnderflow = rule(expected);
            ASSERT_EQ(fast.advanceTimersOneCycle(), expectedUnderflow) << trial << " " << step;
            ASSERT_EQ(full.advanceTimers(1), expectedUnderflow) << trial << " " << step;
            ASSERT_EQ(state(fast), state(expected)) << trial << " " << step;
            ASSERT_EQ(state(full), state(expected)) << trial << " " << step;
        }
    }
}

TEST_F(Drive, IfrBit7ShowsOnlyEnabledFlagsAndIerReadsBit7Set) {
    cpu1541.via1.ifr = VIA_IFR_T1;
    EXPECT_EQ(cpu1541.read(0x180D), VIA_IFR_T1);
    EXPECT_EQ(cpu1541.read(0x180E), 0x80);

    cpu1541.write(0x180E, 0x80 | VIA_IFR_T1 | VIA_IFR_T2); // enable
    EXPECT_EQ(cpu1541.read(0x180E), 0x80 | VIA_IFR_T1 | VIA_IFR_T2);
    EXPECT_EQ(cpu1541.read(0x180D), 0x80 | VIA_IFR_T1);

    cpu1541.write(0x180E, VIA_IFR_T1); // disable timer 1 only
    EXPECT_EQ(cpu1541.read(0x180E), 0x80 | VIA_IFR_T2);
    EXPECT_EQ(cpu1541.read(0x180D), VIA_IFR_T1);

    cpu1541.write(0x180D, VIA_IFR_T1); // writing a 1 clears the flag
    EXPECT_EQ(cpu1541.read(0x180D), 0x00);
}

TEST_F(Drive, OnlyVia2Timer1InterruptsAndTheHandlerRunsThroughFFFE) {
    jumpTo(kWaitIrq);
    for (uint16_t via : {0x1800, 0x1C00}) {
        cpu1541.write(uint16_t(via + 11), VIA_ACR_T1_FREE);
        cpu1541.write(uint16_t(via + 14), 0x80 | VIA_IFR_T1);
        cpu1541.write(uint16_t(via + 4), via == 0x1800 ? 10 : 200);
        cpu1541.write(uint16_t(via + 5), 0);
    }
    runCycles(2000); // VIA 2 underflows at 201, 402, ..., 1809
    EXPECT_EQ(driveRam[kIrqCount], 9);
    EXPECT_FALSE(cpu1541.viaIrqPending);
    EXPECT_EQ(cpu1541.read(0x180D) & (0x80 | VIA_IFR_T1), 0x80 | VIA_IFR_T1); // flag only
}

// Unlike the computer's CPU the drive takes a pending request at the very
// next boundary, also right after the CLI that unmasks it.
TEST_F(Drive, PendingTimerRequestIsTakenRightAfterCli) {
    cpu1541.p |= FLAG_I;
    cpu1541.viaIrqPending = true;
    // CLI; INX; JMP *
    runFromRam(0x0400, {0x58, 0xE8, 0x4C, 0x02, 0x04});
    runCycles(2); // CLI
    EXPECT_EQ(cpu1541.microOp, MicroOp::Fetch);
    cpu1541.cycle();
    EXPECT_EQ(cpu1541.microOp, MicroOp::IrqOpcodeReread); // the sequence started in this cycle
    EXPECT_EQ(cpu1541.x, 0);
    ASSERT_TRUE(runTo(0x0402));
    EXPECT_EQ(driveRam[kIrqCount], 1);
    EXPECT_EQ(cpu1541.x, 1);
}

TEST_F(Drive, BusLevelsFollowPortBAndTheAtnAcknowledge) {
    EXPECT_EQ(cpu1541.driveBusLevels, 0xC0); // as the reset leaves them
    cpu1541.atnChanged();
    EXPECT_EQ(cpu1541.driveBusLevels, 0x00); // input pins drive both lines low

    cpu1541.write(0x1802, 0x1A);
    cpu1541.write(0x1800, 0x00);
    EXPECT_EQ(cpu1541.driveBusLevels, 0xC0); // CLK and DATA released

    cia2.writeRegister(2, 0x3F);
    cia2.writeRegister(0, 0x0B);             // the C64 pulls ATN (VIC bank 0 kept)
    EXPECT_EQ(cpu1541.driveBusLevels, 0x40); // the acknowledge gate holds DATA
    const uint8_t port = cpu1541.read(0x1800);
    EXPECT_EQ(port & 0x81, 0x81); // ATN IN and DATA IN
    EXPECT_EQ(port & 0x60, 0x00); // device 8
    EXPECT_EQ(cia2.readRegister(0) & 0x80, 0x00);

    cpu1541.write(0x1800, 0x10); // firmware acknowledges ATN with PB4
    EXPECT_EQ(cpu1541.driveBusLevels, 0xC0);
    EXPECT_EQ(cpu1541.read(0x1800) & 0x9F, 0x90); // ATN IN, PB4 read back

    cia2.writeRegister(0, 0x03); // ATN released with PB4 still high
    EXPECT_EQ(cpu1541.driveBusLevels, 0x40);
    EXPECT_EQ(cpu1541.read(0x1800) & 0x81, 0x01);

    cpu1541.write(0x1800, 0x08); // CLK OUT high: the drive pulls CLK
    EXPECT_EQ(cpu1541.driveBusLevels & 0x40, 0x00);
    EXPECT_EQ(cpu1541.read(0x1800) & 0x0C, 0x0C); // CLK OUT read back, CLK IN
    cia2.c64BusLevels = 0xD0;
}

// The whole ATN handshake as the computer and the firmware play it: the
// computer pulls ATN through CIA 2 and reads DATA back on PA7.
TEST_F(Drive, AtnWakesTheIdleDriveWhichHoldsDataUntilAtnIsReleased) {
    ASSERT_TRUE(runTo(0xEC9B));
    cpu1541.cycle(); // the trap byte
    EXPECT_TRUE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.pc, kIdleLoop);
    EXPECT_EQ(cpu1541.microOp, MicroOp::Fetch);
    EXPECT_EQ(driveRam[kIdleCount], 1);

    cia2.writeRegister(2, 0x3F);
    cia2.writeRegister(0, 0x07); // all three lines released, VIC bank 0
    EXPECT_EQ(cia2.readRegister(0) & 0xC0, 0xC0);

    cia2.writeRegister(0, 0x0F); // ATN low
    EXPECT_FALSE(cpu1541.driveIdle);
    EXPECT_EQ(driveRam[0x7C], 1);
    EXPECT_EQ(cia2.readRegister(0) & 0x80, 0x00); // the acknowledge gate answers at once
    cpu1541.cycle();
    EXPECT_EQ(cpu1541.instrAddr, kIdleLoop);

    runCycles(200); // the firmware acknowledges and waits for ATN to end
    EXPECT_FALSE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.via1.orb & 0x12, 0x12);
    EXPECT_EQ(cia2.readRegister(0) & 0x80, 0x00); // now DATA OUT holds the line

    cia2.writeRegister(0, 0x07); // ATN released
    EXPECT_EQ(cia2.readRegister(0) & 0x80, 0x00);
    for (int i = 0; i < 200 && !cpu1541.driveIdle; ++i)
        cpu1541.cycle();
    EXPECT_TRUE(cpu1541.driveIdle); // ATN served: asleep again
    EXPECT_EQ(cpu1541.pc, kIdleLoop);
    EXPECT_EQ(cia2.readRegister(0) & 0xC0, 0xC0);
    EXPECT_EQ(driveRam[kAtnCount], 1);
    EXPECT_EQ(driveRam[kIdleCount], 2);
    EXPECT_EQ(driveRam[0x7C], 0);
}

// The machine's clock step skips the sleeping drive entirely: its CPU, its
// timers and the head stand still until ATN wakes it.
TEST_F(Drive, IdleDriveStandsStillWhileTheMachineRuns) {
    uint8_t saved[3];
    std::memcpy(saved, c64Ram + 0xC000, 3);
    const uint8_t park[] = {0x4C, 0x00, 0xC0}; // the computer spins at $C000
    std::memcpy(c64Ram + 0xC000, park, 3);
    cpuC64.pc = 0xC000;
    cpuC64.microOp = MicroOp::Fetch;
    cpuC64.p |= FLAG_I;
    cia2.writeRegister(13, 0x7F); // no NMI from CIA 2
    cia2.writeRegister(2, 0x3F);
    cia2.writeRegister(0, 0x07);

    ASSERT_TRUE(runTo(0xEC9B));
    cpu1541.write(0x1C0B, VIA_ACR_T1_FREE);
    cpu1541.write(0x1C0E, 0x80 | VIA_IFR_T1);
    cpu1541.write(0x1C04, 50);
    cpu1541.write(0x1C05, 0);
    cpu1541.cycle(); // the trap byte
    ASSERT_TRUE(cpu1541.driveIdle);
    const uint16_t t1 = cpu1541.via2.t1Counter, t2 = cpu1541.via1.t2Counter;
    const uint32_t cycles = cpu1541.cycles;
    const uint8_t* const head = diskImage.headPos;
    for (int i = 0; i < 1000; ++i)
        theApp.clockStep();
    EXPECT_TRUE(cpu1541.driveIdle);
    EXPECT_FALSE(cpu1541.viaIrqPending);
    EXPECT_EQ(cpu1541.via2.t1Counter, t1);
    EXPECT_EQ(cpu1541.via1.t2Counter, t2);
    EXPECT_EQ(cpu1541.cycles, cycles);
    EXPECT_EQ(diskImage.headPos, head);

    cia2.writeRegister(0, 0x0F); // ATN: the drive runs again in this machine cycle
    theApp.clockStep();
    EXPECT_EQ(cpu1541.instrAddr, kIdleLoop);
    EXPECT_EQ(cpu1541.via2.t1Counter, t1 - 1);
    cia2.writeRegister(0, 0x07);
    std::memcpy(c64Ram + 0xC000, saved, 3);
}

TEST_F(Drive, IdleTrapKeepsTheDriveAwakeWhileWorkIsPending) {
    driveRam[0x026C] = 1;
    runCycles(300);
    EXPECT_FALSE(cpu1541.driveIdle);
    EXPECT_GT(driveRam[kIdleCount], 5);
}

TEST_F(Drive, ResetRequestRestartsTheFirmwareAtTheNextBoundary) {
    jumpTo(kPark);
    runCycles(5);
    cpu1541.driveIdle = true;
    cpu1541.via2.ier = 0x40;
    cpu1541.requestReset();
    EXPECT_FALSE(cpu1541.driveIdle);
    while (cpu1541.microOp != MicroOp::Fetch)
        cpu1541.cycle();
    cpu1541.cycle();
    EXPECT_FALSE(cpu1541.resetRequest);
    EXPECT_EQ(cpu1541.instrAddr, 0xC000); // the firmware's reset vector
    EXPECT_EQ(cpu1541.via2.ier, 0);
}

TEST_F(Drive, FirmwareTrapsContinueWhereTheFirmwareWouldHaveFinished) {
    struct Case {
        uint16_t start, end, counter;
    };
    for (const Case& c : {Case{kBlockWrite, kAfterBlockWrite, kAfterWriteCount},
                          Case{kFormat, kAfterFormat, kAfterFormatCount}}) {
        SCOPED_TRACE(c.start);
        jumpTo(c.start);
        ASSERT_TRUE(runTo(c.end));
        EXPECT_EQ(driveRam[c.counter], 1);
        EXPECT_FALSE(cpu1541.driveIdle);
    }
    EXPECT_EQ(driveRam[kBeforeWriteCount], 1); // the JSR before trap 1 still runs
}

TEST_F(Drive, TrapOutsideRomAndUnknownTrapSkipThreeBytes) {
    // $F2 $00 in RAM: INX is skipped, INY runs.
    runFromRam(0x0300, {0xF2, 0x00, 0xE8, 0xC8, 0x4C, 0x04, 0x03});
    ASSERT_TRUE(runTo(0x0304));
    EXPECT_EQ(cpu1541.x, 0);
    EXPECT_EQ(cpu1541.y, 1);
    EXPECT_FALSE(cpu1541.driveIdle); // no idle test outside the ROM

    cpu1541.x = cpu1541.y = 0;
    jumpTo(kUnknownTrap);
    ASSERT_TRUE(runTo(kUnknownTrapStop));
    EXPECT_EQ(cpu1541.x, 0);
    EXPECT_EQ(cpu1541.y, 1);
}

TEST_F(Drive, OtherJamOpcodesAreTwoCycleNoOperations) {
    runFromRam(0x0400, {0x02, 0xE8, 0x4C, 0x02, 0x04});
    cpu1541.cycle();
    cpu1541.cycle();
    EXPECT_EQ(cpu1541.pc, 0x0401);
    ASSERT_TRUE(runTo(0x0402));
    EXPECT_EQ(cpu1541.x, 1);
}

TEST_F(Drive, ByteReadySetsOverflowForBvcOnlyWhenCa2IsHigh) {
    struct Case {
        uint8_t pcr;
        bool fallsThrough;
    };
    for (const Case& c : {Case{0xEE, true}, Case{0xEC, false}, Case{0x0E, true}}) {
        SCOPED_TRACE(int(c.pcr));
        std::memset(driveRam + 0x20, 0, 2);
        cpu1541.via2.pcr = c.pcr;
        // CLV; BVC *; INC $20; JMP *
        runFromRam(0x0400, {0xB8, 0x50, 0xFE, 0xE6, 0x20, 0x4C, 0x05, 0x04});
        runCycles(40);
        EXPECT_EQ(driveRam[0x20], c.fallsThrough ? 1 : 0);
    }
}

TEST_F(Drive, ByteReadyOverflowIsPushedByPhpButNotSeenByOtherInstructions) {
    cpu1541.via2.pcr = 0xEE;
    // CLV; LDA #0; PHP; JMP *
    runFromRam(0x0400, {0xB8, 0xA9, 0x00, 0x08, 0x4C, 0x04, 0x04});
    ASSERT_TRUE(runTo(0x0403));
    EXPECT_EQ(cpu1541.p & FLAG_V, 0); // not set before PHP
    ASSERT_TRUE(runTo(0x0404));
    EXPECT_EQ(driveRam[0x01FF] & FLAG_V, FLAG_V);
}

TEST_F(Drive, MechanicsPortDrivesTheLedAndNeverStoresTheSenseBit) {
    presenter.driveLed = 0;
    presenter.skipPacing = 0;
    cpu1541.write(0x1C00, 0xFC); // stepper phase unchanged: the head stays put
    EXPECT_EQ(cpu1541.via2.orb, 0xEC);
    EXPECT_EQ(presenter.driveLed, 1);
    EXPECT_NE(presenter.skipPacing, 0); // fast disk access lets the frame run on

    theApp.fastDiskAccess = false;
    presenter.skipPacing = 0;
    cpu1541.write(0x1C00, 0xF4);
    EXPECT_EQ(presenter.driveLed, 0);
    EXPECT_EQ(presenter.skipPacing, 0);
    theApp.fastDiskAccess = true;
}

TEST_F(Drive, MechanicsPortStepsTheHeadByPhaseOrder) {
    cpu1541.write(0x1C00, 0x00);
    const int start = diskImage.halfTrack;
    // Inward by four half-tracks, a jump by two phases that moves nothing,
    // then back out to the start.
    const uint8_t phases[] = {1, 2, 3, 0, 3, 1, 0, 3, 2};
    const std::vector<int> moves = {1, 2, 3, 4, 3, 3, 2, 1, 0};
    std::vector<int> seen;
    for (uint8_t phase : phases) {
        cpu1541.write(0x1C00, phase);
        seen.push_back(diskImage.halfTrack - start);
    }
    EXPECT_EQ(seen, moves);
}

TEST_F(Drive, MechanicsPortReadsSyncAndSenseAndPortAReadsTheHead) {
    diskImage.writeProtectSense(); // a pending disk change is sensed here
    const uint8_t sense = diskImage.readOnly ? 0x00 : 0x10;
    uint8_t* const at = diskImage.headPos;
    const uint8_t saved = *at;
    *at = 0xFF; // a sync byte under the head

    cpu1541.write(0x1C00, 0xFC);                   // phase unchanged
    EXPECT_EQ(cpu1541.read(0x1C00), 0x6C | sense); // SYNC low, PB4 from the sensor only
    EXPECT_EQ(diskImage.headPos, at);              // the head stays on the sync
    EXPECT_EQ(cpu1541.read(0x1C01), 0xFF);         // port A takes the byte and moves on
    EXPECT_NE(diskImage.headPos, at);
    uint8_t* const next = diskImage.headPos;
    const bool nextIsSync = *next == 0xFF;
    EXPECT_EQ(cpu1541.read(0x1C00) & 0x80, nextIsSync ? 0x00 : 0x80);

    *at = saved;
}

TEST_F(Drive, DisassemblesTheTrapAsTwoBytes) {
    driveRam[0x0300] = 0xF2;
    driveRam[0x0301] = 0x01;
    cpu1541.disasmAddr = 0x0300;
    cpu1541.disasmTable[0xF2](cpu1541);
    EXPECT_STREQ(cpu1541.disasmText, "KIL - EXTENSION");
    EXPECT_EQ(cpu1541.disasmAddr, 0x0302);
}
} // namespace
