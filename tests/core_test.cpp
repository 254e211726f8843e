// The machine core: reset, the C64 memory map and its CPU port, ROM loading.
#include "core/machine.h"
#include "core/memory.h"
#include "core/romfiles.h"
#include "cpu/cpuc64.h"
#include "host/hostclock.h"
#include "input/keyboard.h"
#include "test_support.h"
#include "video/vic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Sets the CPU port through the map, as a program would.
void setPort(uint8_t direction, uint8_t data) {
    cpuC64.write(0x0000, direction);
    cpuC64.write(0x0001, data);
}

class MemoryMap : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(basicRom, 0xBA, kBasicSize);
        std::memset(kernalRom, 0xE0, kKernalSize);
        std::memset(charRom, 0xC4, kCharSize);
        for (uint32_t a = 2; a < kC64RamSize; ++a)
            c64Ram[a] = 0x11;
    }
    void TearDown() override { setPort(0x2F, 0x37); }
};
} // namespace

TEST(MachineReset, TakesAtLeastHalfASecondAndLeavesThePowerOnPattern) {
    testsupport::installParkingKernal();
    VirtualClock clock;
    setHostClock(&clock);
    const uint64_t before = clock.ticks();
    theApp.resetMachine();
    EXPECT_GE(clock.ticks() - before, 500000u); // microseconds of the stop poll
    setHostClock(nullptr);
    EXPECT_TRUE(machineReady.load());
    EXPECT_EQ(theApp.machineCycles, 0u);
    // Bytes that nothing wrote during the warm-up keep the power-on pattern:
    // 00 00 FF FF FF FF 00 00, repeated over all 64 KB.
    for (uint32_t a = 0; a < kC64RamSize; ++a)
        ASSERT_EQ(c64Ram[a], (a & 7) >= 2 && (a & 7) <= 5 ? 0xFF : 0x00) << a;
    for (uint32_t i = 0; i < kColorRamSize; ++i)
        ASSERT_EQ(colorRam[i], 0x00) << i;
    for (const auto& key : keyboard.keyMatrix)
        EXPECT_EQ(key.load(), 1);
    // The port registers are not RAM: they keep the CPU reset's values.
    EXPECT_EQ(cpuC64.read(0x0000), 0x2F);
    EXPECT_EQ(cpuC64.read(0x0001), 0x37);
    EXPECT_TRUE(cpuC64.basicVisible && cpuC64.kernalVisible && cpuC64.ioVisible);
    EXPECT_EQ(cpuC64.instrAddr, 0xE000);
}

TEST(MemoryMapPort, ReadsOutputBitsFromDataAndPullsInputsUp) {
    struct Case {
        uint8_t direction, data, expected;
    } cases[] = {
        {0x2F, 0x37, 0x37},
        {0x2F, 0xF7, 0x37}, // the reset's value: bit 4 is an input
        {0x00, 0x00, 0x17}, // every line an input
        {0xFF, 0xA5, 0xA5},
    };
    for (const Case& c : cases) {
        setPort(0xFF, 0x00); // every line driven low: no charge left on any input
        setPort(c.direction, c.data);
        EXPECT_EQ(cpuC64.read(0x0001), c.expected) << int(c.direction) << "/" << int(c.data);
        EXPECT_EQ(cpuC64.read(0x0000), c.direction);
    }
    setPort(0x2F, 0x37);
}

// Bits 3, 5, 6 and 7 switched to input read the level they drove last until
// the charge has leaked away (to 0) after about 0.2 s; a data write while
// they are inputs changes nothing.
TEST(MemoryMapPort, FloatingInputBitsKeepTheirLastLevelUntilItFades) {
    struct Case {
        const char* name;
        uint8_t driven;   // data while bits 3 and 5-7 are outputs
        uint32_t waited;  // cycles after they turned input
        uint8_t expected; // $01 then, with every bit an input
    } cases[] = {
        {"just turned input", 0xE8, 0, 0xFF},
        {"one cycle before the fade", 0xE8, kPortFadeCycles - 1, 0xFF},
        {"faded", 0xE8, kPortFadeCycles, 0x17},
        {"only bits 6 and 7 driven high", 0xC0, 1000, 0xD7},
        {"driven low", 0x00, 0, 0x17},
    };
    for (const Case& c : cases) {
        setPort(0xFF, c.driven);
        setPort(0x00, 0x00); // all inputs; the data write reaches no pin
        cpuC64.cycles += c.waited;
        EXPECT_EQ(cpuC64.read(0x0001), c.expected) << c.name;
    }
    // A bit that fades stays faded when read again.
    setPort(0xFF, 0xE8);
    setPort(0x00, 0x00);
    cpuC64.cycles += kPortFadeCycles;
    EXPECT_EQ(cpuC64.read(0x0001), 0x17);
    cpuC64.cycles -= 10;
    EXPECT_EQ(cpuC64.read(0x0001), 0x17);
    setPort(0x2F, 0x37);
}

// The port registers sit in front of RAM: a write to $00/$01 stores the
// byte on the bus (the VIC's last phi1 fetch) into the RAM underneath, which
// is what the VIC sees there.
TEST(MemoryMapPort, WriteStoresTheBusByteInTheRamUnderneath) {
    vic.phi1Data = 0x5A;
    cpuC64.write(0x0000, 0x2F);
    vic.phi1Data = 0xA5;
    cpuC64.write(0x0001, 0x37);
    EXPECT_EQ(c64Ram[0x0000], 0x5A);
    EXPECT_EQ(c64Ram[0x0001], 0xA5);
    EXPECT_EQ(cpuC64.read(0x0000), 0x2F);
    EXPECT_EQ(cpuC64.read(0x0001), 0x37);
}

TEST_F(MemoryMap, BankingFollowsThePortLines) {
    struct Case {
        uint8_t direction, data;
        uint8_t atA000, atD000, atE000; // 0x11 = RAM
        bool io;
    } cases[] = {
        {0x2F, 0x37, 0xBA, 0x00, 0xE0, true},
        {0x2F, 0x30, 0x11, 0x11, 0x11, false}, // RAM everywhere
        {0x2F, 0x33, 0xBA, 0xC4, 0xE0, false}, // character ROM
        {0x2F, 0x35, 0x11, 0x00, 0x11, true},
        {0x2F, 0x36, 0x11, 0x00, 0xE0, true},
        {0x2F, 0x34, 0x11, 0x11, 0x11, false},
        {0x00, 0x00, 0xBA, 0x00, 0xE0, true}, // inputs float high
    };
    for (const Case& c : cases) {
        setPort(c.direction, c.data);
        SCOPED_TRACE(testing::Message() << "port " << int(c.direction) << "/" << int(c.data));
        EXPECT_EQ(cpuC64.read(0xA000), c.atA000);
        EXPECT_EQ(cpuC64.read(0xE123), c.atE000);
        EXPECT_EQ(cpuC64.ioVisible, c.io);
        if (!c.io) {
            EXPECT_EQ(cpuC64.read(0xD000), c.atD000);
        }
    }
}

TEST_F(MemoryMap, WritesUnderRomAndRamAreaReachRam) {
    setPort(0x2F, 0x37);
    cpuC64.write(0xA000, 0x42);
    EXPECT_EQ(cpuC64.read(0xA000), 0xBA);
    EXPECT_EQ(c64Ram[0xA000], 0x42);
    cpuC64.write(0xE000, 0x43);
    EXPECT_EQ(c64Ram[0xE000], 0x43);
    setPort(0x2F, 0x30);
    EXPECT_EQ(cpuC64.read(0xA000), 0x42);
    cpuC64.write(0xD020, 0x05); // RAM, not the border colour
    EXPECT_EQ(c64Ram[0xD020], 0x05);
    setPort(0x2F, 0x33);
    cpuC64.write(0xD021, 0x06);
    EXPECT_EQ(c64Ram[0xD021], 0x06);
    EXPECT_EQ(cpuC64.read(0xD021), 0xC4);
}

TEST_F(MemoryMap, ColorRamKeepsAllEightBitsAndTheExpansionIoAreaIsOpenBus) {
    setPort(0x2F, 0x37);
    cpuC64.write(0xD800, 0xFF);
    EXPECT_EQ(cpuC64.read(0xD800), 0xFF);
    EXPECT_EQ(c64Ram[0xD800], 0x11); // the RAM underneath is untouched
    // $DE00-$DFFF read the VIC's last φ1 byte; writes reach nothing.
    vic.phi1Data = 0xC3;
    cpuC64.write(0xDE00, 0x5A);
    EXPECT_EQ(cpuC64.read(0xDE00), 0xC3);
    EXPECT_EQ(cpuC64.read(0xDFFD), 0xC3);
    EXPECT_EQ(c64Ram[0xDE00], 0x11);
}

TEST_F(MemoryMap, IdentificationBytesAlternateAndVanishWithIo) {
    setPort(0x2F, 0x37);
    EXPECT_EQ(cpuC64.read(0xDFFE), 0x53);
    const uint8_t first = cpuC64.read(0xDFFF);
    ASSERT_TRUE(first == 0x55 || first == 0xAA);
    const uint8_t second = cpuC64.read(0xDFFF);
    EXPECT_EQ(second, first == 0x55 ? 0xAA : 0x55);
    EXPECT_EQ(cpuC64.read(0xDFFF), first);
    theApp.idRegistersEnabled = false;
    vic.phi1Data = 0xC3;
    EXPECT_EQ(cpuC64.read(0xDFFE), 0xC3); // open bus
    theApp.idRegistersEnabled = true;
    setPort(0x2F, 0x30);
    EXPECT_EQ(cpuC64.read(0xDFFF), 0x11);
}

TEST(RomLoading, ReadsUpToTheImageSizeAndPatchesTheDriveRom) {
    testsupport::TempDir dir("core");
    dir.write("kernal.rom", 100, 0x77);  // short, and named in another case
    dir.write("Basic.rom", 20000, 0x66); // longer than the image
    dir.write("C1541.rom", 16384, 0x55);
    setRomDirectory(dir.path.string());
    theApp.loadRoms();
    EXPECT_EQ(kernalRom[99], 0x77);
    EXPECT_EQ(kernalRom[100], 0x00); // the rest is not from the file
    EXPECT_EQ(basicRom[kBasicSize - 1], 0x66);
    EXPECT_EQ(driveRom[0x0000], 0x55);
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> patches = {
        {0x2AE4, {0xEA, 0xEA}}, {0x2AE8, {0xEA, 0xEA}},
        {0x2C9B, {0xF2, 0x00}}, {0x3594, {0x20, 0xF2, 0xF5, 0xF2, 0x01}},
        {0x3B0C, {0xF2, 0x02}},
    };
    for (const auto& [offset, bytes] : patches)
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(driveRom[offset + i], bytes[i]);
    EXPECT_EQ(driveRom[0x2AE6], 0x55); // between the patches: the file's byte
    for (uint32_t i = 0; i < kDriveRamSize; ++i)
        ASSERT_EQ(driveRam[i], 0);
    EXPECT_EQ(replacedRomNames(), std::vector<std::string>{"Char.rom"});
    EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort2); // "Joystick in port 2"
    setRomDirectory(".");
    theApp.loadRoms();
}

namespace {
// RAM everywhere and a short program at $C000: LDA #$01; STA $0400; INX; JMP $C000.
void placeTraceProgram() {
    // Display and sprites off, so that the VIC never holds the CPU; let a
    // bad line already under way run out first.
    vic.writeRegister(0x11, 0x0B);
    vic.writeRegister(0x15, 0x00);
    for (int i = 0; i < 2 * 63; ++i)
        theApp.clockStep();
    const uint8_t program[] = {0xA9, 0x01, 0x8D, 0x00, 0x04, 0xE8, 0x4C, 0x00, 0xC0};
    std::memcpy(c64Ram + 0xC000, program, sizeof program);
    c64Ram[0x0400] = 0x00;
    cpuC64.pc = 0xC000;
    cpuC64.microOp = MicroOp::Fetch;
    cpuC64.p |= FLAG_I; // no interrupt sequence in the way
    cpuC64.nmiPending = false;
}
} // namespace

// Only the drive's image missing beside the real KERNAL: Auto Load would
// fail without a word, so the start tells the user; otherwise no box.
TEST(RomLoading, AMissingDriveRomBesideTheKernalIsToldAtStart) {
    const char* notice = "Orvanel: C1541.rom not found: the disk drive uses the built-in "
                         "stand-in and answers no commands\n";
    const struct {
        bool kernal, drive;
        bool told;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kernal) + std::to_string(c.drive));
        testsupport::TempDir dir("notice");
        if (c.kernal) dir.write("Kernal.rom", 8192, 0xEA);
        if (c.drive) dir.write("C1541.rom", 16384, 0xEA);
        setRomDirectory(dir.path.string());
        theApp.loadRoms();
        testsupport::RecordedNotices notices;
        theApp.showStartNotices();
        EXPECT_EQ(notices.boxes, c.told ? notice : "");
    }
    setRomDirectory(".");
    theApp.loadRoms();
}

TEST(DebugStep, TraceCycleAdvancesTheWholeMachineByOneCycle) {
    placeTraceProgram();
    for (int i = 0; i < 70; ++i) {
        const uint16_t before = lineCycle;
        const uint32_t cpuBefore = cpuC64.cycles;
        theApp.debugStep(cpuC64, true);
        EXPECT_TRUE(lineCycle == uint16_t(before + 1) || lineCycle == 0) << before;
        EXPECT_EQ(cpuC64.cycles, cpuBefore + 1);
    }
}

TEST(DebugStep, TraceOpcodeFinishesTheInstructionAndFetchesTheNext) {
    placeTraceProgram();
    theApp.debugStep(cpuC64, true); // fetch LDA: now in the middle of it
    ASSERT_EQ(cpuC64.instrAddr, 0xC000);
    theApp.debugStep(cpuC64, false);
    EXPECT_EQ(cpuC64.a, 0x01);
    EXPECT_EQ(cpuC64.instrAddr, 0xC002); // STA fetched, not yet run
    EXPECT_EQ(cpuC64.opcodeCycle, 1);
    EXPECT_NE(c64Ram[0x0400], 0x01);
    theApp.debugStep(cpuC64, false);
    EXPECT_EQ(c64Ram[0x0400], 0x01); // exactly that STA, then INX fetched
    EXPECT_EQ(cpuC64.instrAddr, 0xC005);
}
