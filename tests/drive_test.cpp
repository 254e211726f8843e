// The drive CPU: memory map, its clock against the computer's, the VIA
// timers and interrupts, the serial bus with the ATN acknowledge and ATN on
// VIA 1 CA1, sleeping and waking, the firmware traps, and the disk as drive
// code sees it through VIA 2 (byte ready, SYNC, port A, stepper, motor).
// The firmware is our own stand-in (tests/asm/drive_firmware.asm); the disk
// routines are our own drive code (tests/asm/drive_disk.asm).
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/savestate.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "headless/capture.h"
#include "host/hostclock.h"
#include "host/presenter.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <thread>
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

std::vector<uint8_t> readBinary(const char* name) {
    std::ifstream file(std::string(ORVANEL_TEST_BIN_DIR "/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}
std::vector<uint8_t> readFirmware() {
    return readBinary("drive_firmware.bin");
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

// The drive's clock against the computer's: 720 000 drive cycles for every
// 709 379 computer cycles, spread as evenly as whole cycles allow.
TEST_F(Drive, DriveClockRuns720000CyclesPer709379ComputerCycles) {
    jumpTo(kPark);
    cpu1541.clockPhase = 0;
    const uint64_t start = cpu1541.driveClock;
    uint64_t machine = 0;
    for (uint64_t checkpoint : {uint64_t(1), uint64_t(67), uint64_t(1000), uint64_t(709379)}) {
        for (; machine < checkpoint; ++machine)
            cpu1541.clockMachineCycle();
        EXPECT_EQ(cpu1541.driveClock - start, checkpoint * 720000 / 709379) << checkpoint;
    }
    EXPECT_EQ(cpu1541.driveClock - start, 720000u);
    EXPECT_EQ(cpu1541.clockPhase, 0u);
}

// The emulation thread's slice loop gives the drive the same schedule as
// the single machine step: a frame of 19 656 computer cycles is 19 950 or
// 19 951 drive cycles, never one each. The slice loop counts down to the
// cycle with two drive cycles; the remainder it leaves must be the step's,
// from any remainder, also where a run stops inside a slice.
TEST_F(Drive, EmulationThreadClocksTheDriveOnItsOwnSchedule) {
    const HostSeam savedHost = host;
    VirtualClock clock;
    installHeadlessSeam();
    setHostClock(&clock);
    theApp.resetMachine();
    std::memcpy(driveRom, readFirmware().data(), kDriveRomSize);
    cpu1541.wake();
    jumpTo(kPark);
    constexpr uint64_t kStep = 720000 - 709379;
    for (const uint32_t phase : {0u, 1u, 10620u, 10621u, 698757u, 698758u, 709378u}) {
        for (const uint64_t machineCycles : {uint64_t(3 * 19656), uint64_t(19656 + 67)}) {
            cpu1541.clockPhase = phase;
            const uint64_t start = cpu1541.driveClock;
            testsupport::runSlicesTo(theApp.machineCycles + machineCycles);
            const uint64_t sum = phase + machineCycles * kStep;
            EXPECT_EQ(cpu1541.driveClock - start, machineCycles + sum / 709379)
                << phase << " " << machineCycles;
            EXPECT_EQ(cpu1541.clockPhase, sum % 709379) << phase << " " << machineCycles;
        }
    }
    host = savedHost;
    setHostClock(nullptr);
}

// Timer 1 counts N .. 0, $FFFF, then its latch again (N + 2 cycles), in
// both modes; one-shot flags only once per write of the counter's high
// byte. Timer 2 flags once and counts on through $FFFF. A load shows from
// the cycle after the write.
TEST_F(Drive, ViaTimersCountAndFlagAsThe6522Does) {
    jumpTo(kPark);
    struct Step {
        uint16_t counter;
        bool flag;
    };
    const struct {
        const char* name;
        uint16_t base; // $1C04 timer 1, $1C08 timer 2
        uint8_t acr;
        std::vector<Step> steps; // cycle 0 is the cycle of the write
    } cases[] = {
        {"timer 1 free-running",
         0x1C04,
         VIA_ACR_T1_FREE,
         {{0x0000, false},
          {3, false},
          {2, false},
          {1, false},
          {0, false},
          {0xFFFF, true},
          {3, false},
          {2, false},
          {1, false},
          {0, false},
          {0xFFFF, true},
          {3, false}}},
        {"timer 1 one-shot",
         0x1C04,
         0x00,
         {{0x0000, false},
          {3, false},
          {2, false},
          {1, false},
          {0, false},
          {0xFFFF, true},
          {3, false},
          {2, false},
          {1, false},
          {0, false},
          {0xFFFF, false},
          {3, false}}},
        {"timer 2 one-shot",
         0x1C08,
         0x00,
         {{0x0000, false},
          {3, false},
          {2, false},
          {1, false},
          {0, false},
          {0xFFFF, true},
          {0xFFFE, false},
          {0xFFFD, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t flag = c.base == 0x1C04 ? VIA_IFR_T2 << 1 : VIA_IFR_T2;
        cpu1541.write(0x1C0B, c.acr);
        cpu1541.write(c.base, 0x00); // counter at 0 first
        cpu1541.write(uint16_t(c.base + 1), 0x00);
        runCycles(1);
        cpu1541.write(0x1C0D, 0x7F);
        // Latch 3: the low latch, then the high byte that loads.
        cpu1541.write(c.base, 3);
        cpu1541.write(uint16_t(c.base + 1), 0);
        for (size_t k = 0; k < c.steps.size(); ++k) {
            if (k > 0) runCycles(1);
            const bool flagged = (cpu1541.read(0x1C0D) & flag) != 0;
            const uint16_t counter = uint16_t(cpu1541.read(uint16_t(c.base + 1)) << 8 |
                                              cpu1541.read(c.base)); // acknowledges
            if (k == 0) continue; // the write's own cycle still shows the old count
            EXPECT_EQ(counter, c.steps[k].counter) << k;
            EXPECT_EQ(flagged, c.steps[k].flag) << k;
        }
    }
    // Timer 2 never flags again without a new load.
    runCycles(70000);
    EXPECT_EQ(cpu1541.read(0x1C0D) & VIA_IFR_T2, 0);

    // Writing timer 1's high latch acknowledges it; the counter runs on.
    cpu1541.write(0x1C0B, VIA_ACR_T1_FREE);
    runCycles(10);
    ASSERT_NE(cpu1541.read(0x1C0D) & VIA_IFR_T1, 0);
    cpu1541.write(0x1C07, 0x00);
    EXPECT_EQ(cpu1541.read(0x1C0D) & VIA_IFR_T1, 0);
}

TEST_F(Drive, Timer1LatchWritesLeaveTheCounterAndTheResetKeepsTheTimers) {
    jumpTo(kPark);
    ViaRegisters& via = cpu1541.via1;
    cpu1541.write(0x1806, 0x34);
    cpu1541.write(0x1804, 0x34);
    cpu1541.write(0x1805, 0x12); // counter $1234 from the next cycle
    runCycles(1);
    via.ifr = VIA_IFR_T1;
    cpu1541.write(0x1806, 0x78);
    cpu1541.write(0x1807, 0x56); // latch only: the counter runs on, the flag goes
    EXPECT_EQ(via.t1Latch, 0x5678);
    EXPECT_EQ(cpu1541.read(0x1805), 0x12);
    EXPECT_EQ(via.ifr, 0);
    EXPECT_EQ(cpu1541.read(0x1806), 0x78);
    EXPECT_EQ(cpu1541.read(0x1807), 0x56);

    cpu1541.write(0x1808, 0x21);
    cpu1541.write(0x1809, 0x43);
    cpu1541.write(0x180A, 0x33);
    cpu1541.write(0x180B, VIA_ACR_T2_PULSES); // timer 2 counts PB6 pulses: none come
    runCycles(100);
    EXPECT_EQ(cpu1541.read(0x1809), 0x43);
    EXPECT_EQ(cpu1541.read(0x1808), 0x21);
    via.ora = via.ddra = via.orb = via.ddrb = 0xFF;
    via.pcr = via.ier = 0x7F;
    cpu1541.reset();
    EXPECT_EQ(std::tie(via.ora, via.ddra, via.orb, via.ddrb), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(std::tie(via.acr, via.pcr, via.ifr, via.ier), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(std::tie(via.t1Latch, via.t2Counter, via.sr), std::make_tuple(0x5678, 0x4321, 0x33));
}

// The timers run lazily between their events; any stretch of cycles must
// end where the same number of single cycles by the rule ends.
TEST(ViaTimers, LongStepsMatchSingleCyclesFromAnyState) {
    std::mt19937 random(1541);
    auto counter = [&random]() -> uint16_t {
        switch (random() % 4) {
        case 0: return uint16_t(random() % 3); // at or next to the underflow
        case 1: return uint16_t(0xFFFF - random() % 2);
        default: return uint16_t(random());
        }
    };
    auto state = [](const ViaRegisters& v) {
        return std::make_tuple(v.t1Counter, v.t1Latch, v.t2Counter, v.t2Latch, v.ifr, v.pending,
                               v.timerAcr, v.t1Armed, v.t2Armed, v.t1Output);
    };
    for (int trial = 0; trial < 20000; ++trial) {
        ViaRegisters one;
        one.t1Counter = counter();
        one.t1Latch = counter();
        one.t2Counter = counter();
        one.t2Latch = counter();
        one.writeRegister(11, uint8_t(random() & 0xE0));
        one.pending = uint8_t(random() & 7);
        one.t1Armed = random() & 1;
        one.t2Armed = random() & 1;
        ViaRegisters many = one;
        const uint64_t n = random() % 3 == 0 ? random() % 200000 : random() % 8;
        uint8_t raisedOne = 0;
        for (uint64_t i = 0; i < n; ++i)
            raisedOne |= one.stepOneCycle();
        const uint8_t raisedMany = many.advanceTimers(n);
        ASSERT_EQ(raisedMany, raisedOne) << trial << " " << n;
        ASSERT_EQ(state(many), state(one)) << trial << " " << n;
    }
}

// The drive CPU's IRQ input is "an enabled flag is set" on either VIA.
TEST_F(Drive, EitherViaInterruptsAndTheHandlerRunsThroughFFFE) {
    jumpTo(kWaitIrq);
    cpu1541.write(0x180B, VIA_ACR_T1_FREE);
    cpu1541.write(0x180E, 0x80 | VIA_IFR_T1);
    cpu1541.write(0x1804, 198);
    cpu1541.write(0x1805, 0); // underflows every 200 cycles
    runCycles(2100);
    EXPECT_EQ(driveRam[kIrqCount], 10);
    EXPECT_FALSE(cpu1541.irqLine);
}

// As on the computer's CPU, CLI lets one more instruction run before a
// request that was already pending is taken.
TEST_F(Drive, PendingRequestIsTakenOneInstructionAfterCli) {
    cpu1541.p |= FLAG_I;
    cpu1541.write(0x1C0E, 0x80 | VIA_IFR_T1);
    cpu1541.write(0x1C04, 0);
    cpu1541.write(0x1C05, 0); // one-shot: flags two cycles on
    // CLI; INX; INX; JMP *
    runFromRam(0x0400, {0x58, 0xE8, 0xE8, 0x4C, 0x03, 0x04});
    runCycles(2); // CLI
    ASSERT_TRUE(cpu1541.irqLine);
    for (int i = 0; i < 40 && driveRam[kIrqCount] == 0; ++i)
        cpu1541.cycle();
    ASSERT_EQ(driveRam[kIrqCount], 1);
    EXPECT_EQ(cpu1541.x, 1); // the INX after CLI ran first, the second waits
}

// ATN reaches VIA 1 CA1 and nothing else: the flag, and an interrupt only
// with IER bit 1. Drive RAM is the program's own.
TEST_F(Drive, AtnSetsVia1Ca1AndLeavesDriveRamAlone) {
    jumpTo(kPark);
    cpu1541.write(0x180C, VIA_PCR_CA1_RISING);
    std::vector<uint8_t> ram(driveRam, driveRam + kDriveRamSize);
    cia2.writeRegister(2, 0x3F);
    for (int i = 0; i < 2000; ++i) {
        cia2.writeRegister(0, (i & 1) ? 0x07 : 0x0F); // ATN asserted on even passes
        runCycles(3);
    }
    cia2.writeRegister(0, 0x07);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), driveRam));
    EXPECT_EQ(cpu1541.read(0x180D) & VIA_IFR_CA1, VIA_IFR_CA1);
    EXPECT_FALSE(cpu1541.irqLine);
    cpu1541.read(0x1801); // acknowledges
    EXPECT_EQ(cpu1541.read(0x180D) & VIA_IFR_CA1, 0);

    cpu1541.write(0x180E, 0x80 | VIA_IFR_CA1);
    cia2.writeRegister(0, 0x0F);
    EXPECT_TRUE(cpu1541.irqLine);
    cia2.writeRegister(0, 0x07);
    EXPECT_TRUE(cpu1541.irqLine); // the release is the other edge
    cia2.c64BusLevels = 0xD0;
}

// The whole ATN handshake as the computer and the firmware play it: the
// computer pulls ATN through CIA 2 and reads DATA back on PA7.
TEST_F(Drive, AtnWakesTheIdleDriveWhichHoldsDataUntilAtnIsReleased) {
    ASSERT_TRUE(runTo(0xEC9B));
    cpu1541.cycle(); // the trap byte
    EXPECT_TRUE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.pc, kIdleLoop);
    EXPECT_EQ(driveRam[kIdleCount], 1);

    cia2.writeRegister(2, 0x3F);
    cia2.writeRegister(0, 0x07); // all three lines released, VIC bank 0
    EXPECT_EQ(cia2.readRegister(0) & 0xC0, 0xC0);

    cia2.writeRegister(0, 0x0F); // ATN low
    EXPECT_FALSE(cpu1541.driveIdle);
    EXPECT_EQ(driveRam[0x7C], 0);                 // nothing behind the firmware's back
    EXPECT_EQ(cia2.readRegister(0) & 0x80, 0x00); // the acknowledge gate answers at once

    runCycles(200); // the firmware sees CA1, acknowledges and waits for ATN to end
    EXPECT_FALSE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.via1.orb & 0x12, 0x12);
    EXPECT_EQ(cia2.readRegister(0) & 0x80, 0x00); // now DATA OUT holds the line

    cia2.writeRegister(0, 0x07); // ATN released
    for (int i = 0; i < 200 && !cpu1541.driveIdle; ++i)
        cpu1541.cycle();
    EXPECT_TRUE(cpu1541.driveIdle); // ATN served: asleep again
    EXPECT_EQ(cia2.readRegister(0) & 0xC0, 0xC0);
    EXPECT_EQ(driveRam[kAtnCount], 1);
    EXPECT_EQ(driveRam[kIdleCount], 2);
}

// The machine's clock step skips the sleeping drive entirely; when ATN
// wakes it, the time it slept passes at once for its clock and timers, on
// the same schedule as when it runs.
TEST_F(Drive, SleepingDriveCostsNothingAndCatchesUpItsTimeOnWake) {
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
    cpu1541.write(0x1C04, 0xFE);
    cpu1541.write(0x1C05, 0xFF); // period 65 536
    theApp.clockStep();          // the trap byte
    ASSERT_TRUE(cpu1541.driveIdle);
    const uint64_t asleep = cpu1541.driveClock;
    const uint32_t phase = cpu1541.clockPhase;
    const uint16_t t1 = uint16_t(cpu1541.read(0x1C05) << 8 | cpu1541.read(0x1C04));
    for (int i = 0; i < 5000; ++i)
        theApp.clockStep();
    EXPECT_TRUE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.driveClock, asleep);

    cia2.writeRegister(0, 0x0F); // ATN: the drive runs again in the next step
    const uint64_t slept = (phase + 5000ull * 720000) / 709379;
    EXPECT_EQ(cpu1541.driveClock, asleep + slept);
    EXPECT_EQ(uint16_t(cpu1541.read(0x1C05) << 8 | cpu1541.read(0x1C04)), uint16_t(t1 - slept));
    cia2.writeRegister(0, 0x07);
    std::memcpy(c64Ram + 0xC000, saved, 3);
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

TEST_F(Drive, DisassemblesTheTrapAsTwoBytes) {
    driveRam[0x0300] = 0xF2;
    driveRam[0x0301] = 0x01;
    cpu1541.disasmAddr = 0x0300;
    cpu1541.disasmTable[0xF2](cpu1541);
    EXPECT_STREQ(cpu1541.disasmText, "KIL - EXTENSION");
    EXPECT_EQ(cpu1541.disasmAddr, 0x0302);
}

TEST_F(Drive, MechanicsPortDrivesTheLedAndTheLedAloneNeverSpeedsUp) {
    presenter.driveLed = 0;
    presenter.skipPacing = 0;
    cpu1541.write(0x1C02, 0x6F);
    cpu1541.write(0x1C00, 0x08); // LED on, motor off
    EXPECT_EQ(presenter.driveLed, 1);
    EXPECT_EQ(presenter.skipPacing, 0);
    EXPECT_FALSE(cpu1541.diskTransferring());
    cpu1541.write(0x1C00, 0x00);
    EXPECT_EQ(presenter.driveLed, 0);
    cpu1541.write(0x1C02, 0x00); // an input pin drives nothing
    cpu1541.write(0x1C00, 0x0C);
    EXPECT_EQ(presenter.driveLed, 0);
    EXPECT_FALSE(cpu1541.mechanics.motorOn);
}

// Each phase pulls the head to its nearest detent: one phase on is one
// half-track in, one back is one out, the opposite phase holds it; the outer
// stop is track 1. Each move is a line on the diagnostic channel.
// The mechanics follow the port B output pins, so turning a pin into an
// output (or back into an input) drives the motor and LED as a write of
// the output register does.
TEST_F(Drive, MechanicsFollowTheOutputPinsWhenTheDirectionChanges) {
    struct Step {
        uint16_t address;
        uint8_t value;
        bool motor, led;
    };
    const Step steps[] = {
        {0x1C00, 0x0C, false, false}, // motor and LED set while the pins are inputs
        {0x1C02, 0x6F, true, true},   // the pins become outputs holding them
        {0x1C02, 0x6B, false, true},  // the motor pin an input again
        {0x1C02, 0x63, false, false}, {0x1C02, 0x6F, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.address << " " << int(s.value));
        cpu1541.write(s.address, s.value);
        EXPECT_EQ(cpu1541.mechanics.motorOn, s.motor);
        EXPECT_EQ(presenter.driveLed, s.led ? 1 : 0);
    }
    cpu1541.write(0x1C02, 0x00);
}

TEST_F(Drive, StepperMovesTheHeadByHalfTracksAgainstTheStop) {
    testsupport::RecordedNotices notices;
    cpu1541.write(0x1C02, 0x6F);
    // The coils first hold the head where it is: drive code before this test
    // may have left another phase on, which the head did not follow.
    cpu1541.write(0x1C00, uint8_t((cpu1541.mechanics.halfTrack - 2) & 3));
    while (cpu1541.mechanics.halfTrack > 2) { // to track 1 by stepping out
        cpu1541.write(0x1C00, uint8_t((cpu1541.mechanics.halfTrack - 3) & 3));
    }
    notices.debug.clear();
    // The firmware's bump (3, 2, 1, 0 outward) at the stop: 3 is blocked,
    // 2 is the opposite coil, 1 pulls the head in to its detent at 1.5 and
    // 0 back to 1.0. Then inward, a jump by two that holds, and outward.
    const uint8_t phases[] = {3, 2, 1, 0, 1, 2, 3, 0, 1, 3, 2, 1, 0};
    const std::vector<int> at = {2, 2, 3, 2, 3, 4, 5, 6, 7, 7, 8, 7, 6};
    std::vector<int> seen;
    for (uint8_t phase : phases) {
        cpu1541.write(0x1C00, phase);
        seen.push_back(cpu1541.mechanics.halfTrack);
    }
    EXPECT_EQ(seen, at); // bumping at track 1 does not move it
    EXPECT_EQ(notices.debug.substr(0, 13), "Head move 3\nH");
}

// ---- drive code that works the disk itself ----

namespace {
constexpr uint16_t kRoutines = 0x0400;
constexpr uint16_t kFinished = 0x040C;
constexpr uint16_t kGcrBuffer = 0x0600;
constexpr uint16_t kDecoded = 0x0200;
enum Routine : uint16_t { readSector = 0, writeSector = 3, timeRevolution = 6, countSyncs = 9 };

class DriveDisk : public Drive {
  protected:
    void SetUp() override {
        Drive::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("orvanel-drive-disk-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
        image.assign(683 * 256, 0);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 7 + i / 256);
        image[357 * 256 + 0xA2] = kId1;
        image[357 * 256 + 0xA3] = kId2;
        path = (dir / "disk.d64").string();
        writeImage();
        cpu1541.mechanics.halfTrack = 2; // the head on track 1
        ASSERT_TRUE(diskImage.mount(path));
        routines = readBinary("drive_disk.bin");
        ASSERT_GT(routines.size(), 16u);
        ASSERT_LE(routines.size(), 0x200u);
    }
    void TearDown() override {
        diskImage.mount("");
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
        Drive::TearDown();
    }
    void writeImage() const {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    std::vector<uint8_t> fileBytes() const {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // Runs a routine on track 1 (zone 3, motor on unless told otherwise)
    // looking for the header of sector; false if it does not finish.
    bool run(Routine routine, int sector, uint16_t latch = 0xFFFF, uint8_t portB = 0x6C,
             int limit = 3000000) {
        std::memcpy(driveRam + kRoutines, routines.data(), routines.size());
        const uint8_t header[4] = {0x08, uint8_t(sector ^ 1 ^ kId1 ^ kId2), uint8_t(sector), 1};
        CDiskImage::encodeGcrGroup(header, driveRam + 0x80);
        driveRam[0x8C] = uint8_t(latch);
        driveRam[0x8D] = uint8_t(latch >> 8);
        driveRam[0x8F] = portB;
        jumpTo(uint16_t(kRoutines + routine));
        return runTo(kFinished, limit);
    }
    const uint8_t* block(int track, int sector) const {
        return &image[(CDiskImage::firstBlockOfTrack[track] + size_t(sector)) * 256];
    }
    // The data block as it is on the disk: ID, data, checksum, off-bytes.
    static std::vector<uint8_t> dataBlock(const uint8_t* data) {
        std::vector<uint8_t> bytes{0x07};
        uint8_t sum = 0;
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(data[i]);
            sum ^= data[i];
        }
        bytes.insert(bytes.end(), {sum, 0, 0});
        return bytes;
    }
    static constexpr uint8_t kId1 = 0x31, kId2 = 0x41;
    std::filesystem::path dir;
    std::string path;
    std::vector<uint8_t> image, routines;
};
} // namespace

TEST_F(DriveDisk, DriveCodeReadsASectorByPollingByteReadyAndDecodingGcr) {
    for (int sector : {0, 5, 20}) {
        SCOPED_TRACE(sector);
        ASSERT_TRUE(run(readSector, sector));
        EXPECT_EQ(std::vector<uint8_t>(driveRam + kDecoded, driveRam + kDecoded + 260),
                  dataBlock(block(1, sector)));
    }
}

// Two passes of the same header, timed with VIA 2's timer 1 (latch $FFFF,
// 65 537 cycles a period): one revolution is 200 000 cycles.
TEST_F(DriveDisk, DriveCodeTimesARevolutionWithAViaTimer) {
    ASSERT_TRUE(run(timeRevolution, 3));
    auto at = [](uint16_t sample) {
        const uint8_t count = driveRam[sample], ifr = driveRam[sample + 1];
        const uint16_t value = uint16_t(driveRam[sample + 3] << 8 | driveRam[sample + 2]);
        uint64_t underflows = count + ((ifr & VIA_IFR_T1) ? 1 : 0);
        if (!(ifr & VIA_IFR_T1) && value >= 0xFFF8) ++underflows; // between the two reads
        return underflows * 65537 + (0xFFFF - value);
    };
    const int64_t revolution = int64_t(at(0x94) - at(0x90));
    EXPECT_NEAR(revolution, 200000, 3);
}

// A DOS track of 21 sectors has 42 syncs; with the motor off nothing turns
// and nothing reads as a sync.
TEST_F(DriveDisk, DriveCodeCountsTheSyncsOfOneRevolution) {
    ASSERT_TRUE(run(countSyncs, 0, 49998)); // four periods of 50 000 cycles
    EXPECT_EQ(driveRam[0x98], 42);
    ASSERT_TRUE(run(countSyncs, 0, 49998, 0x68));
    EXPECT_EQ(driveRam[0x98], 0);
}

// A block written through port A in write mode (CB2 low) is what the head
// reads back, and the image takes it at once.
TEST_F(DriveDisk, DriveCodeWritesASectorThroughPortAAndReadsItBack) {
    uint8_t data[256];
    for (int i = 0; i < 256; ++i)
        data[i] = uint8_t(0xA5 ^ (i * 11));
    const std::vector<uint8_t> bytes = dataBlock(data);
    for (int g = 0; g < 65; ++g)
        CDiskImage::encodeGcrGroup(&bytes[4 * size_t(g)], driveRam + kGcrBuffer + 5 * g);
    std::vector<uint8_t> gcr(driveRam + kGcrBuffer, driveRam + kGcrBuffer + 325);
    ASSERT_TRUE(run(writeSector, 7));
    EXPECT_FALSE(cpu1541.mechanics.writeMode);
    ASSERT_TRUE(run(readSector, 7));
    EXPECT_EQ(std::vector<uint8_t>(driveRam + kDecoded, driveRam + kDecoded + 260), bytes);
    ASSERT_TRUE(run(readSector, 8)); // its neighbour is intact
    EXPECT_EQ(std::vector<uint8_t>(driveRam + kDecoded, driveRam + kDecoded + 260),
              dataBlock(block(1, 8)));

    std::vector<uint8_t> expected = image;
    std::memcpy(&expected[7 * 256], data, 256);
    EXPECT_EQ(fileBytes(), expected);
}

// Over a whole revolution at the track's own density, every bit the write
// shift register puts out is one cell on the surface, in order: the cells
// read back as the written bytes (at some bit offset, across the splice).
TEST_F(DriveDisk, WriteModeLaysDownOneCellPerBitClockAllRoundTheTrack) {
    CDiskMechanics& m = cpu1541.mechanics;
    uint64_t cycle = cpu1541.driveClock + 1;
    m.setZone(3);
    m.setMotor(true, cycle);
    m.setWriteMode(true, cycle);
    std::vector<uint8_t> written;
    uint32_t seed = 0x1234567;
    uint8_t next = 0x55;
    const size_t bytesPerRevolution = CDiskImage::nominalTrackBytes(3);
    while (written.size() < bytesPerRevolution - 8) {
        ++cycle;
        if (m.runTo(cycle, next)) {
            written.push_back(next); // loaded now: shifted out over the next eight cells
            seed = seed * 1103515245u + 12345u;
            next = uint8_t(seed >> 16);
        }
    }
    m.setWriteMode(false, cycle);
    const CDiskImage::Track& track = diskImage.surface(2);
    ASSERT_EQ(track.bits, 8 * bytesPerRevolution);
    // The first byte loaded is the one whose first bit follows the start;
    // find its bits on the track and compare every later byte.
    std::vector<bool> wanted;
    for (size_t i = 1; i + 1 < written.size(); ++i)
        for (int b = 7; b >= 0; --b)
            wanted.push_back((written[i] >> b) & 1);
    size_t bestRun = 0;
    for (uint32_t start = 0; start < track.bits; ++start) {
        size_t run = 0;
        while (run < wanted.size() &&
               track.bit((start + uint32_t(run)) % track.bits) == wanted[run])
            ++run;
        bestRun = std::max(bestRun, run);
        if (bestRun == wanted.size()) break;
    }
    EXPECT_EQ(bestRun, wanted.size());
}

TEST_F(DriveDisk, WriteProtectedDiskIsNotChangedByDriveCodeThatWrites) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    ASSERT_TRUE(diskImage.mount(path));
    ASSERT_TRUE(diskImage.readOnly);
    std::memset(driveRam + kGcrBuffer, 0x5A, 325);
    ASSERT_TRUE(run(writeSector, 7));
    ASSERT_TRUE(run(readSector, 7));
    EXPECT_EQ(std::vector<uint8_t>(driveRam + kDecoded, driveRam + kDecoded + 260),
              dataBlock(block(1, 7)));
    EXPECT_EQ(fileBytes(), image);
}

// Fast disk access: only while the motor runs and the head moves bytes.
TEST_F(DriveDisk, DiskTransfersOnlyWhileTheHeadMovesBytesWithTheMotorOn) {
    EXPECT_FALSE(cpu1541.diskTransferring());
    ASSERT_TRUE(run(readSector, 2));
    EXPECT_TRUE(cpu1541.diskTransferring());
    runCycles(210000); // a revolution with nothing read
    EXPECT_FALSE(cpu1541.diskTransferring());
}

// Where the next byte ready's cycle is known, the drive runs the read chain
// only then (and where the CPU looks at SYNC): every byte must come in the
// same cycle, with the same value, as from a chain run at every cycle.
// Track 1 at its own density (the cells follow the clock) and with the
// motor off (noise).
TEST_F(DriveDisk, ReadChainScheduledAtItsByteReadiesTakesEveryByteInItsCycle) {
    const struct {
        uint8_t zone;
        bool motor;
    } cases[] = {{3, true}, {2, false}};
    for (const auto& c : cases) {
        CDiskMechanics everyCycle, atByteReadies;
        std::vector<std::pair<uint64_t, uint8_t>> expected, taken;
        for (CDiskMechanics* m : {&everyCycle, &atByteReadies}) {
            m->halfTrack = 2;
            m->reset(1000);
            m->setZone(c.zone);
            m->setMotor(c.motor, 1000);
        }
        for (uint64_t cycle = 1001; cycle < 1000 + 2 * 200000; ++cycle) {
            if (everyCycle.runTo(cycle, 0xFF) != 0)
                expected.emplace_back(cycle, everyCycle.dataLatch);
            if (cycle >= atByteReadies.dueCycle && atByteReadies.runTo(cycle, 0xFF) != 0)
                taken.emplace_back(cycle, atByteReadies.dataLatch);
        }
        EXPECT_GT(expected.size(), 2 * 7000u) << int(c.zone) << c.motor;
        EXPECT_EQ(taken, expected) << int(c.zone) << c.motor;
    }
}

// With the motor off and CA1 flagged, a byte ready changes nothing drive
// code can see until it looks at port A, so the drive leaves such byte
// readies alone until then (SO off). Port A, the latch, the flags and the
// saved read chain must read the same as with SO on, where every byte ready
// is taken in its own cycle. The programs never look at V, which SO sets;
// one reads a timer of VIA 2 all the time, one never looks at VIA 2.
TEST_F(Drive, ByteReadiesLeftAloneReadAsIfTakenInTheirCycles) {
    const int gaps[] = {1, 7, 26, 31, 32, 33, 100, 223, 257, 1000, 3001, 5, 64, 99, 2048, 13};
    const std::vector<uint8_t> timerLoop = {0xAD, 0x04, 0x1C, 0x4C, 0x00, 0x04}; // LDA $1C04, JMP
    const std::vector<uint8_t> quietLoop = {0xEA, 0x4C, 0x00, 0x04};             // NOP, JMP
    for (const auto& program : {timerLoop, quietLoop}) {
        for (const uint8_t acr : {uint8_t(0x00), uint8_t(0x01)}) { // port A latched or not
            std::vector<std::vector<uint8_t>> seen[2];
            cpu1541.reset();
            const std::vector<uint8_t> start = captureMachineState(); // both runs from here
            for (const int so : {0, 1}) {
                ASSERT_TRUE(restoreMachineState(start.data(), start.size(), "start"));
                std::memcpy(driveRam + 0x0400, program.data(), program.size());
                jumpTo(0x0400);
                cpu1541.write(0x1C0B, acr);
                cpu1541.write(0x1C0C, so ? 0xEE : 0xEC); // CA2 high: byte ready on SO
                int n = 0;
                for (int round = 0; round < 3; ++round) {
                    for (const int gap : gaps) {
                        runCycles(gap + round);
                        std::vector<uint8_t> state{cpu1541.via2.ifr};
                        // The chain as a state saved now has it, every other time.
                        if (++n % 2 == 0) {
                            cpu1541.stateSaving();
                            StateArchive archive(state);
                            cpu1541.mechanics.stateFields(archive);
                        }
                        // Port A without the handshake, and every third time
                        // with it, which clears CA1: the next byte ready is
                        // seen again.
                        state.push_back(cpu1541.read(n % 3 == 0 ? 0x1C01 : 0x1C0F));
                        state.push_back(cpu1541.via2.portALatch);
                        seen[so].push_back(state);
                    }
                }
            }
            EXPECT_EQ(seen[0], seen[1]) << program.size() << " ACR " << int(acr);
        }
    }
}
} // namespace
