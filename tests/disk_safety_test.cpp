// What the drive writes into an image file stays there: saved and formatted
// blocks survive closing and reopening, a read-only image is never touched,
// and neither a disk change nor quitting while the drive is saving loses a
// block the drive already handed over. The saving drive runs our own
// firmware (tests/asm/drive_saver.asm).
#include "core/machine.h"
#include "core/memory.h"
#include "drive/diskimage.h"
#include "host/hostclock.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, 256>;

constexpr size_t kImageSize = 683 * 256;
constexpr uint8_t kUnwritten = 0xEE;

// The saving firmware: sectors 0-16 of tracks 1-35, counted at $0400.
constexpr int kSavedSectors = 17;
constexpr int kSavedBlocks = 35 * kSavedSectors;
constexpr uint16_t kCountAddress = 0x0400;

size_t fileOffset(int track, int sector) {
    return 256 * size_t(CDiskImage::firstBlockOfTrack[track] + sector);
}

Block savedBlock(int track, int sector) {
    Block b;
    for (int i = 0; i < 256; ++i)
        b[size_t(i)] = uint8_t((i + track) ^ sector);
    b[0] = uint8_t(track);
    b[1] = uint8_t(sector);
    return b;
}

Block blockAt(const Bytes& image, int track, int sector) {
    Block b;
    std::copy_n(image.begin() + std::ptrdiff_t(fileOffset(track, sector)), 256, b.begin());
    return b;
}

void putBlock(Bytes& image, int track, int sector, const Block& b) {
    std::copy(b.begin(), b.end(), image.begin() + std::ptrdiff_t(fileOffset(track, sector)));
}

// A disk of unwritten blocks whose BAM carries the ID "AB".
Bytes blankImage() {
    Bytes image(kImageSize, kUnwritten);
    image[fileOffset(18, 0) + 0xA2] = 'A';
    image[fileOffset(18, 0) + 0xA3] = 'B';
    return image;
}

Bytes readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Block n of the firmware's order: track 1 + n / 17, sector n % 17. Returns
// how many blocks from the first on hold what the firmware saved, and checks
// that every later one is unwritten.
int savedPrefix(const Bytes& image, int from = 0) {
    const Bytes blank = blankImage();
    int n = from;
    while (n < kSavedBlocks && blockAt(image, 1 + n / kSavedSectors, n % kSavedSectors) ==
                                   savedBlock(1 + n / kSavedSectors, n % kSavedSectors))
        ++n;
    for (int rest = n; rest < kSavedBlocks; ++rest) {
        const int t = 1 + rest / kSavedSectors, s = rest % kSavedSectors;
        EXPECT_EQ(blockAt(image, t, s), blockAt(blank, t, s)) << "block " << t << "/" << s;
    }
    return n;
}

// The emulation thread publishes the firmware's count each cycle, and stops
// by itself should the firmware never get there.
std::atomic<int> handedBlocks{0};
constexpr uint64_t kCycleBound = 20000000;

bool publishCount() {
    handedBlocks.store(driveRam[kCountAddress] | driveRam[kCountAddress + 1] << 8);
    return theApp.machineCycles > kCycleBound;
}

void runUntilHanded(int blocks) {
    while (handedBlocks.load() < blocks && emulationRunning.load())
        std::this_thread::yield();
}

struct DiskSafety : ::testing::Test {
    fs::path dir;
    Bytes firmware, savedDriveRom, savedKernal;
    VirtualClock clock;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orvanel-safety-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        firmware = readFile(ORVANEL_TEST_BIN_DIR "/drive_saver.bin");
        ASSERT_EQ(firmware.size(), kDriveRomSize);
        savedDriveRom.assign(driveRom, driveRom + kDriveRomSize);
        savedKernal.assign(kernalRom, kernalRom + kKernalSize);
        std::memcpy(driveRom, firmware.data(), kDriveRomSize);
        testsupport::installParkingKernal(); // the C64 side waits at $E000
        setHostClock(&clock);
        handedBlocks = 0;
    }

    void TearDown() override {
        theApp.stopEmulation();
        theApp.runWatch = nullptr;
        theApp.stopAtCycle = 0;
        diskImage.mount("");
        std::memcpy(driveRom, savedDriveRom.data(), kDriveRomSize);
        std::memcpy(kernalRom, savedKernal.data(), kKernalSize);
        std::memset(driveRam, 0, kDriveRamSize);
        theApp.resetMachine(); // no drive left running our firmware
        setHostClock(nullptr);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    fs::path write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }

    // The block-write trap for one block from a drive buffer.
    static void handBlock(int track, int sector, uint16_t buffer, const Block& data) {
        std::copy(data.begin(), data.end(), driveRam + buffer);
        driveRam[0x30] = uint8_t(buffer);
        driveRam[0x31] = uint8_t(buffer >> 8);
        driveRam[0x18] = uint8_t(track);
        driveRam[0x19] = uint8_t(sector);
        diskImage.writeBackSector();
    }

    // The format trap for one track with a new disk ID.
    static void formatTrack(int track, uint8_t id1, uint8_t id2) {
        driveRam[0x3D] = 0;
        driveRam[0x12] = id1;
        driveRam[0x13] = id2;
        driveRam[0x51] = uint8_t(track);
        diskImage.formatTrack();
    }
};
} // namespace

TEST_F(DiskSafety, SavedThenFormattedImageReopensHoldingExactlyWhatWasWritten) {
    const fs::path path = write("work.d64", blankImage());
    ASSERT_TRUE(diskImage.mount(path.string()));
    ASSERT_FALSE(diskImage.readOnly);

    // A saved file: three data blocks, its directory entry and the BAM, each
    // from another drive buffer.
    Bytes expected = blankImage();
    const struct {
        int track, sector;
        uint16_t buffer;
    } saves[] = {
        {17, 0, 0x0300}, {17, 10, 0x0400}, {17, 20, 0x0500}, {18, 1, 0x0600}, {18, 0, 0x0700}};
    for (const auto& save : saves) {
        Block data = savedBlock(save.track, save.sector);
        data[0xA2] = 'A'; // the BAM keeps its ID
        data[0xA3] = 'B';
        handBlock(save.track, save.sector, save.buffer, data);
        putBlock(expected, save.track, save.sector, data);
    }
    // Then a track formatted afresh, with a new disk ID in its headers.
    formatTrack(20, 'X', 'Y');
    Block fresh;
    fresh.fill(0x01);
    fresh[0] = 0x4B;
    for (int s = 0; s < CDiskImage::sectorsPerTrack[20]; ++s)
        putBlock(expected, 20, s, fresh);

    diskImage.mount(""); // closes the image
    EXPECT_EQ(readFile(path), expected);

    ASSERT_TRUE(diskImage.mount(path.string()));
    Block back;
    diskImage.readSector(17, 10, back.data());
    EXPECT_EQ(back, blockAt(expected, 17, 10));
}

TEST_F(DiskSafety, ReadOnlyImageIsByteIdenticalAfterASession) {
    const Bytes original = blankImage();
    const fs::path path = write("locked.d64", original);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto modified = fs::last_write_time(path);

    ASSERT_TRUE(diskImage.mount(path.string()));
    EXPECT_TRUE(diskImage.readOnly);
    // The machine runs with the saving firmware, which sees the write
    // protection; writes that arrive anyway through the traps change nothing.
    theApp.resetMachine();
    theApp.stopAtCycle = 200000;
    theApp.startEmulation();
    theApp.stopEmulation();
    theApp.stopAtCycle = 0;
    handBlock(18, 0, 0x0300, savedBlock(18, 0));
    formatTrack(1, 'X', 'Y');
    diskImage.trackWritten(2); // a track the drive wrote goes nowhere either
    diskImage.mount("");

    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(fs::last_write_time(path), modified);
}

TEST_F(DiskSafety, ChangingTheDiskWhileTheDriveSavesLosesNoHandedBlock) {
    const fs::path first = write("first.d64", blankImage());
    const fs::path second = write("second.d64", blankImage());
    ASSERT_TRUE(diskImage.mount(first.string()));
    theApp.runWatch = publishCount;
    theApp.resetMachine(); // the firmware starts saving during the warm-up
    theApp.startEmulation();
    runUntilHanded(250);
    ASSERT_TRUE(emulationRunning.load()) << "the drive stopped saving early";
    EXPECT_TRUE(theApp.insertDiskFile(second.string())); // in the middle of the saving
    runUntilHanded(350);
    theApp.stopEmulation();
    const int handed = driveRam[kCountAddress] | driveRam[kCountAddress + 1] << 8;

    // The first disk holds the blocks up to the change, the second the rest:
    // every block handed over is on one of them, in the file already while
    // the second image is still open, so quitting now would lose none.
    const int onFirst = savedPrefix(readFile(first));
    const Bytes onSecondDisk = readFile(second);
    diskImage.mount("");
    const Bytes blank = blankImage();
    for (int n = 0; n < onFirst; ++n) {
        const int t = 1 + n / kSavedSectors, s = n % kSavedSectors;
        EXPECT_EQ(blockAt(onSecondDisk, t, s), blockAt(blank, t, s)) << "block " << t << "/" << s;
    }
    const int onSecond = savedPrefix(onSecondDisk, onFirst);
    EXPECT_GT(onFirst, 0);
    EXPECT_GT(onSecond, onFirst);
    EXPECT_GE(onSecond, handed);
    EXPECT_LE(onSecond, handed + 1); // the last block may be handed but not yet counted
}

TEST_F(DiskSafety, QuittingWhileTheDriveSavesKeepsEveryHandedBlock) {
    const fs::path roms = dir / "roms";
    fs::create_directories(roms);
    write("roms/C1541.rom", firmware);
    const fs::path path = write("quit.d64", blankImage());
    // The runner mounts the disk, lets the drive save for a while and quits
    // at an exact cycle, in the middle of the saving.
    const std::string command = std::string(ORVANEL_RUNNER) + " --rom-dir " + roms.string() +
                                " --mount " + path.string() + " --cycles 600000 >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const int saved = savedPrefix(readFile(path));
    EXPECT_GT(saved, 0);
    EXPECT_LT(saved, kSavedBlocks);
}
