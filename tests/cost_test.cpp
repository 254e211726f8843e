// The workloads of scripts/cost.sh are what their names say: the disk holds
// one 120-block file the drive can mount, the busy screen program sets up
// every chip it claims to, and the two drive ROMs keep the drive CPU awake.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "host/hostclock.h"
#include "video/frame.h"
#include "video/vic.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {
const std::string kCostDir = ORVANEL_COST_DIR;

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Adds up the sectors of the tracks before this one: 21 each up to track 17, then 19, 18 and 17
// per track further in. Track 18 sector 0 thus follows 17 * 21 = 357 blocks and starts at byte
// 91392. Tracks count from 1, sectors from 0.
size_t sectorOffset(int track, int sector) {
    size_t blocks = 0;
    for (int t = 1; t < track; ++t)
        blocks += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    return (blocks + size_t(sector)) * 256;
}

// The virtual clock goes in before resetMachine(), which waits on the host clock, so that the wait
// passes in virtual time. TearDown takes it out last: its own reset needs it too, and the clock
// dies with the fixture.
struct CostMachine : ::testing::Test {
    VirtualClock clock;
    void SetUp() override {
        setHostClock(&clock);
        theApp.loadRoms();
        theApp.resetMachine();
    }
    void TearDown() override {
        diskImage.mount("");
        theApp.loadRoms(); // the stand-in drive ROM back
        theApp.resetMachine();
        setHostClock(nullptr);
    }
    void runFrames(int frames) {
        for (uint32_t i = 0; i < uint32_t(frames) * kCyclesPerFrame; ++i)
            theApp.clockStep();
    }
    void startDriveRom(const char* name) {
        const std::vector<uint8_t> rom = readBytes(kCostDir + "/" + name);
        // A wrong size ends this helper before the copy could run past driveRom; the reset then
        // starts the drive CPU with the new ROM in place.
        ASSERT_EQ(rom.size(), size_t(kDriveRomSize)) << name;
        std::copy(rom.begin(), rom.end(), driveRom);
        cpu1541.reset();
    }
};
} // namespace

TEST(CostDisk, HoldsOneChainedFileOf120BlocksThatTheDriveMounts) {
    testsupport::TempDir dir("cost");
    const std::string path = (dir / "cost.d64").string();
    const std::string command = "'" + kCostDir + "/orvanel-cost-disk' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> image = readBytes(path);
    ASSERT_EQ(image.size(), 683u * 256u);

    // The sector's first two bytes link to the next directory sector. Counted from behind them,
    // bytes 1 and 2 are the file's first track and sector, and 28 and 29 its block count, low byte
    // first.
    const uint8_t* entry = &image[sectorOffset(18, 1)] + 2;
    EXPECT_EQ(entry[0], 0x82); // a closed PRG
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 3), 4), "COST");
    EXPECT_EQ(entry[28] | entry[29] << 8, 120);

    std::set<std::pair<int, int>> seen;
    int track = entry[1], sector = entry[2], blocks = 0;
    // Track 0 in a link marks the last block. The set reports a block reached twice, and the limit
    // of 683, the whole disk, ends the walk if the chain runs in a circle.
    while (track != 0 && blocks <= 683) {
        EXPECT_TRUE(seen.insert({track, sector}).second) << track << "/" << sector;
        const uint8_t* block = &image[sectorOffset(track, sector)];
        if (blocks == 0) {
            EXPECT_EQ(block[2] | block[3] << 8, 0x0801); // the load address
        }
        track = block[0];
        sector = block[1];
        ++blocks;
    }
    EXPECT_EQ(blocks, 120);

    // The entry for track t starts at byte 4 * t of 18/0 with its count of free sectors. Track 18
    // holds the directory and is left out: 683 - 19 = 664.
    int free = 0;
    for (int t = 1; t <= 35; ++t)
        if (t != 18) free += image[sectorOffset(18, 0) + 4 * size_t(t)];
    EXPECT_EQ(free, 664 - 120);
    EXPECT_TRUE(diskImage.mount(path).ok());
}

TEST_F(CostMachine, TheBusyScreenSetsUpSpritesTimersAndTheTextScreen) {
    const std::vector<uint8_t> program = readBytes(kCostDir + "/busy_screen.bin");
    ASSERT_FALSE(program.empty());
    std::copy(program.begin(), program.end(), c64Ram + 0xC000);
    cpuC64.pc = 0xC000;
    // The next cycle must read an opcode at the new pc, not go on with the instruction the reset
    // left under way.
    cpuC64.microOp = MicroOp::Fetch;
    runFrames(2);

    // Bit 7 is the raster line's ninth bit and changes as the frame runs, so it is masked out.
    EXPECT_EQ(vic.readRegister(0x11) & 0x7F, 0x1B); // text, 25 rows, display on
    EXPECT_EQ(vic.readRegister(0x15), 0xFF);        // eight sprites
    EXPECT_EQ(vic.readRegister(0x17), 0xFF);        // expanded in Y
    EXPECT_EQ(vic.readRegister(0x1D), 0xFF);        // and in X
    for (CCIA* cia : {static_cast<CCIA*>(&cia1), static_cast<CCIA*>(&cia2)}) {
        EXPECT_EQ(cia->readRegister(0x0E) & 0x01, 0x01); // timer A started
        EXPECT_EQ(cia->readRegister(0x0F) & 0x41, 0x41); // timer B counts its underflows
        // Seven cycles are too few for the low byte to count through all 256 values back to this
        // one.
        const uint8_t before = cia->readRegister(0x04);
        for (int i = 0; i < 7; ++i)
            theApp.clockStep();
        EXPECT_NE(cia->readRegister(0x04), before); // and counting
    }
    EXPECT_EQ(c64Ram[0x0400 + 300], uint8_t(300 & 0xFF));
    EXPECT_GE(cpuC64.pc, 0xC000); // in its loop
    EXPECT_LT(cpuC64.pc, 0xC000 + program.size());
}

TEST_F(CostMachine, BothDriveRomsKeepTheDriveCpuAwake) {
    testsupport::TempDir dir("cost-drive");
    const std::string disk = (dir / "cost.d64").string();
    ASSERT_EQ(std::system(("'" + kCostDir + "/orvanel-cost-disk' '" + disk + "'").c_str()), 0);
    ASSERT_TRUE(diskImage.mount(disk).ok());
    for (const char* rom : {"drive_busy.rom", "drive_read.rom"}) {
        startDriveRom(rom);
        runFrames(3);
        EXPECT_FALSE(cpu1541.driveIdle) << rom;
    }
    EXPECT_EQ(cpu1541.via2.orb & 0x04, 0x04); // the reader runs the motor
}
