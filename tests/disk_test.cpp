// The D64 image: GCR track store layout, mount rules, blocks written back by
// the drive firmware's traps, and the head with its sync and sensor.
#include "core/memory.h"
#include "drive/diskimage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr size_t kBlocks35 = 683;
constexpr size_t kImage35 = kBlocks35 * 256; // 174 848
constexpr int kSlot = 7434;
constexpr int kSector = 354;
constexpr uint8_t kId1 = 0x41, kId2 = 0x42;

// The Commodore 4-to-5 bit code, written out independently of the drive's table.
constexpr uint8_t kGcr[16] = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                              0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};

// Decodes n five-byte GCR groups into 4 n bytes; -1 marks an invalid code.
std::vector<int> decodeGcr(const uint8_t* in, int groups) {
    std::vector<int> out;
    for (int g = 0; g < groups; ++g, in += 5) {
        uint64_t bits = 0;
        for (int i = 0; i < 5; ++i)
            bits = bits << 8 | in[i];
        for (int b = 0; b < 4; ++b) {
            int value = 0;
            bool valid = true;
            for (int half = 0; half < 2; ++half) {
                const uint8_t code = uint8_t(bits >> (35 - 10 * b - 5 * half) & 0x1F);
                const uint8_t* hit = std::find(kGcr, kGcr + 16, code);
                valid = valid && hit != kGcr + 16;
                value = value << 4 | int(hit - kGcr);
            }
            out.push_back(valid ? value : -1);
        }
    }
    return out;
}

size_t blockIndex(int track, int sector) {
    return CDiskImage::firstBlockOfTrack[track] + size_t(sector);
}

// Every block holds its own number in a pattern, the BAM carries the disk ID.
std::vector<uint8_t> makeImage(size_t blocks) {
    std::vector<uint8_t> image(blocks * 256);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t i = 0; i < 256; ++i)
            image[b * 256 + i] = uint8_t(b * 7 + i);
    if (blocks > blockIndex(18, 0)) {
        image[blockIndex(18, 0) * 256 + 0xA2] = kId1;
        image[blockIndex(18, 0) * 256 + 0xA3] = kId2;
    }
    return image;
}

struct DiskFiles : ::testing::Test {
    fs::path dir;
    std::array<uint8_t, kDriveRamSize> savedRam{};
    std::unique_ptr<CDiskImage> disk;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orvanel-disk-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        std::memcpy(savedRam.data(), driveRam, kDriveRamSize);
        disk = std::make_unique<CDiskImage>();
    }
    void TearDown() override {
        disk.reset();
        std::memcpy(driveRam, savedRam.data(), kDriveRamSize);
        std::error_code ec;
        fs::permissions(dir / "ro.d64", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string write(const char* name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    static std::vector<uint8_t> read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    const uint8_t* slot(int track, int sector) const {
        return disk->trackStore + (track - 1) * kSlot + sector * kSector;
    }
    // Checks one sector slot against the layout: syncs, header, gaps, data block.
    void expectSector(int track, int sector, const uint8_t* block, uint8_t id1, uint8_t id2) const {
        const uint8_t* p = slot(track, sector);
        ASSERT_EQ(p[0], 0xFF);
        const uint8_t check = uint8_t(sector ^ track ^ id1 ^ id2);
        EXPECT_EQ(decodeGcr(p + 1, 2),
                  (std::vector<int>{0x08, check, sector, track, id2, id1, 0x0F, 0x0F}));
        for (int i = 11; i < 20; ++i)
            ASSERT_EQ(p[i], 0x55) << i;
        ASSERT_EQ(p[20], 0xFF);
        std::vector<int> expected{0x07};
        uint8_t sum = 0;
        for (int i = 0; i < 256; ++i) {
            expected.push_back(block[i]);
            sum ^= block[i];
        }
        expected.insert(expected.end(), {sum, 0, 0});
        EXPECT_EQ(decodeGcr(p + 21, 65), expected);
        for (int i = 346; i < 354; ++i)
            ASSERT_EQ(p[i], 0x55) << i;
    }
};

// Moves the head of a fresh image to the given half-track.
void stepTo(CDiskImage& disk, int halfTrack) {
    while (disk.halfTrack < halfTrack)
        disk.stepIn();
    while (disk.halfTrack > halfTrack)
        disk.stepOut();
}
} // namespace

TEST(GcrCode, GroupOfFourBytesBecomesFiveCodeBytes) {
    const struct {
        std::array<uint8_t, 4> in;
        std::array<uint8_t, 5> out;
    } cases[] = {
        {{0x08, 0x00, 0x00, 0x01}, {0x52, 0x54, 0xA5, 0x29, 0x4B}},
        {{0x00, 0x00, 0x00, 0x00}, {0x52, 0x94, 0xA5, 0x29, 0x4A}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0xAD, 0x6B, 0x5A, 0xD6, 0xB5}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 5> out{};
        CDiskImage::encodeGcrGroup(c.in.data(), out.data());
        EXPECT_EQ(out, c.out);
    }
}

TEST(GcrCode, BlockTableCountsTheSectorsOfLowerTracks) {
    int blocks = 0;
    for (int t = 1; t <= 42; ++t) {
        EXPECT_EQ(CDiskImage::firstBlockOfTrack[t], blocks) << t;
        blocks += CDiskImage::sectorsPerTrack[t];
    }
    EXPECT_EQ(blocks, 802);
    EXPECT_EQ(CDiskImage::firstBlockOfTrack[36], 683);
    EXPECT_EQ(CDiskImage::sectorsPerTrack[43], 0);
}

TEST_F(DiskFiles, OnlyTheExactImageSizesAreTakenAndARefusalKeepsTheDisk) {
    const char* sizes =
        "bytes is not a disk image size (174 848, 175 531, 196 608, 197 376, 205 312 or 206 114)";
    const struct {
        size_t size;
        bool signedHeader;
        const char* refusal; // nullptr: taken
    } cases[] = {
        {0, false, "0"},
        {kImage35 - 1, false, "174 847"},
        {kImage35, false, nullptr},
        {kImage35 + 683, false, nullptr}, // error bytes
        {kImage35 + 1, false, "174 849"},
        {768 * 256, false, nullptr}, // 40 tracks
        {768 * 257, false, nullptr},
        {802 * 256, false, nullptr}, // 42 tracks
        {802 * 257, false, nullptr},
        {1 << 20, false, "1 048 576"},  // a large file named .d64 is no disk
        {64 + kImage35, true, nullptr}, // behind the signed header
        {64 + kImage35, false, "174 912"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A disk in the drive before each attempt: a refusal must leave it there.
        ASSERT_TRUE(disk->mount(write("before.d64", makeImage(kBlocks35))));
        const std::vector<uint8_t> surface(disk->trackStore,
                                           disk->trackStore + CDiskImage::kStoreSize);
        std::vector<uint8_t> image = makeImage(c.size / 256 + 1);
        image.resize(c.size);
        if (c.signedHeader) std::memcpy(image.data(), "\x43\x15\x41\x64", 4);
        const std::string path = write("size.d64", image);
        const LoadResult result = disk->mount(path);
        EXPECT_EQ(result.reason(),
                  c.refusal ? path + ": " + c.refusal + " " + sizes : std::string());
        EXPECT_EQ(CDiskImage::check(path).reason(), result.reason());
        if (!result) {
            EXPECT_FALSE(disk->readOnly);
            EXPECT_TRUE(std::equal(surface.begin(), surface.end(), disk->trackStore));
        }
    }
    const std::string missing = (dir / "missing.d64").string();
    EXPECT_EQ(disk->mount(missing).reason(), missing + ": no such file");
    EXPECT_EQ(disk->mount(dir.string()).reason(), dir.string() + ": is a directory");
    disk->mount("");
    EXPECT_FALSE(disk->imageFile.is_open());
    EXPECT_TRUE(std::all_of(disk->trackStore, disk->trackStore + CDiskImage::kStoreSize,
                            [](uint8_t b) { return b == 0x55; }));
}

TEST_F(DiskFiles, EverySectorIsLaidOutWithHeaderAndDataBlock) {
    const std::vector<uint8_t> image = makeImage(kBlocks35);
    ASSERT_TRUE(disk->mount(write("plain.d64", image)));
    EXPECT_FALSE(disk->readOnly);
    EXPECT_EQ(slot(18, 0) - disk->trackStore, 126378);
    const std::pair<int, int> sectors[] = {{18, 0}, {1, 0}, {17, 20}, {25, 3}, {35, 16}};
    for (auto [t, s] : sectors)
        expectSector(t, s, &image[blockIndex(t, s) * 256], kId1, kId2);
}

TEST_F(DiskFiles, TrackTwentyFillsNineteenSectorsOfItsSlot) {
    ASSERT_TRUE(disk->mount(write("plain.d64", makeImage(kBlocks35))));
    const uint8_t* track20 = slot(20, 0);
    EXPECT_EQ(track20[19 * kSector - 1], 0x55); // tail gap of sector 18
    EXPECT_EQ(track20[18 * kSector], 0xFF);
    for (int i = 19 * kSector; i < kSlot; ++i)
        ASSERT_EQ(track20[i], 0x55) << i;
    EXPECT_EQ(19 * kSector, 6726);
}

TEST_F(DiskFiles, ErrorBytesAndHeaderDoNotShiftOrChangeTheBlocks) {
    const std::vector<uint8_t> image = makeImage(kBlocks35);
    ASSERT_TRUE(disk->mount(write("plain.d64", image)));
    const std::vector<uint8_t> plain(disk->trackStore, disk->trackStore + CDiskImage::kStoreSize);

    std::vector<uint8_t> withErrors = image;
    withErrors.insert(withErrors.end(), 683, 0x05);
    ASSERT_TRUE(disk->mount(write("errors.d64", withErrors)));
    EXPECT_EQ(disk->headerSize, 0);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), disk->trackStore));
    // The error bytes are kept: no block is written over them.
    EXPECT_FALSE(disk->writeSector(36, 0, image.data()));
    EXPECT_EQ(read((dir / "errors.d64").string()), withErrors);

    std::vector<uint8_t> withHeader(64 + image.size(), 0xEE);
    std::memcpy(withHeader.data(), "\x43\x15\x41\x64", 4);
    std::copy(image.begin(), image.end(), withHeader.begin() + 64);
    ASSERT_TRUE(disk->mount(write("header.d64", withHeader)));
    EXPECT_EQ(disk->headerSize, 64);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), disk->trackStore));
}

TEST_F(DiskFiles, TracksBeyondTheFileHaveHeadersAndZeroData) {
    ASSERT_TRUE(disk->mount(write("plain.d64", makeImage(kBlocks35))));
    const uint8_t zeros[256] = {};
    expectSector(36, 0, zeros, kId1, kId2);
    expectSector(42, 16, zeros, kId1, kId2);
}

TEST_F(DiskFiles, FortyAndFortyTwoTrackImagesEncodeTheirExtraTracks) {
    const uint8_t zeros[256] = {};
    for (size_t blocks : {size_t(768), size_t(802)}) {
        for (bool errorBytes : {false, true}) {
            SCOPED_TRACE(std::to_string(blocks) + (errorBytes ? " with error bytes" : ""));
            std::vector<uint8_t> image = makeImage(blocks);
            const std::vector<uint8_t> data = image;
            if (errorBytes) image.insert(image.end(), blocks, 0x05);
            ASSERT_TRUE(disk->mount(write("big.d64", image)));
            for (auto [t, s] : {std::pair{36, 0}, std::pair{40, 16}, std::pair{42, 16}}) {
                const bool inFile = blockIndex(t, s) < blocks;
                expectSector(t, s, inFile ? &data[blockIndex(t, s) * 256] : zeros, kId1, kId2);
            }
        }
    }
}

TEST_F(DiskFiles, WrittenBlockReachesTheFileAndTheTrackStore) {
    const std::string path = write("plain.d64", makeImage(kBlocks35));
    ASSERT_TRUE(disk->mount(path));
    uint8_t block[256];
    for (int i = 0; i < 256; ++i)
        block[i] = uint8_t(0xC3 ^ i);
    std::memcpy(driveRam + 0x0500, block, 256);
    driveRam[0x30] = 0x00;
    driveRam[0x31] = 0x05;
    driveRam[0x18] = 18;
    driveRam[0x19] = 1;
    disk->writeBackSector();

    // Visible in the file at once, without unmounting.
    const std::vector<uint8_t> file = read(path);
    ASSERT_EQ(file.size(), kImage35);
    EXPECT_TRUE(std::equal(block, block + 256, file.begin() + 256 * 358));
    expectSector(18, 1, block, kId1, kId2);

    // A buffer beyond drive RAM's last page and an impossible sector change nothing.
    driveRam[0x30] = 0x01;
    driveRam[0x31] = 0x07;
    disk->writeBackSector();
    driveRam[0x30] = 0x00;
    driveRam[0x19] = 19;
    disk->writeBackSector();
    EXPECT_EQ(read(path), file);
}

TEST_F(DiskFiles, FormattedTrackGetsFreshBlocksAndTheNewId) {
    const std::string path = write("plain.d64", makeImage(kBlocks35));
    ASSERT_TRUE(disk->mount(path));
    driveRam[0x3D] = 4;
    driveRam[0x12 + 4] = 'X';
    driveRam[0x13 + 4] = 'Y';
    driveRam[0x51] = 1;
    disk->formatTrack();

    uint8_t fresh[256];
    std::memset(fresh, 0x01, sizeof fresh);
    fresh[0] = 0x4B;
    const std::vector<uint8_t> file = read(path);
    for (int s = 0; s < 21; ++s) {
        EXPECT_TRUE(std::equal(fresh, fresh + 256, file.begin() + 256 * s)) << s;
        expectSector(1, s, fresh, 'X', 'Y');
    }
    EXPECT_EQ(file[256 * 21], makeImage(22)[256 * 21]); // track 2 untouched
}

TEST_F(DiskFiles, ReadOnlyImageMountsAndIsNeverChanged) {
    const std::vector<uint8_t> image = makeImage(kBlocks35);
    const std::string path = write("ro.d64", image);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(disk->mount(path));
    EXPECT_TRUE(disk->readOnly);

    std::memset(driveRam + 0x0300, 0xAB, 256);
    driveRam[0x30] = 0x00;
    driveRam[0x31] = 0x03;
    driveRam[0x18] = 18;
    driveRam[0x19] = 1;
    disk->writeBackSector();
    driveRam[0x51] = 2;
    disk->formatTrack();
    EXPECT_FALSE(disk->writeSector(18, 1, driveRam + 0x0300)); // refused, not reported as done
    EXPECT_EQ(read(path), image);
    expectSector(18, 1, &image[blockIndex(18, 1) * 256], kId1, kId2);
}

TEST_F(DiskFiles, SteppingMovesByHalfTracksWithinTheLimits) {
    testsupport::RecordedNotices notices;
    disk->stepOut(); // already at half-track 2: refused, no trace
    disk->stepIn();
    disk->stepIn();
    EXPECT_EQ(notices.debug, "Head move 3\nHead move 4\n");
    EXPECT_EQ(disk->trackStart - disk->trackStore, kSlot); // half-track 4 is track 2
    EXPECT_EQ(disk->headPos, disk->trackStart);
    EXPECT_EQ(disk->trackEnd - disk->trackStart, 21 * kSector);

    stepTo(*disk, 86);
    notices.debug.clear();
    disk->stepIn();
    EXPECT_EQ(notices.debug, "");
    // Track 43 has no sectors: the head reads its whole slot of gap.
    EXPECT_EQ(disk->trackStart - disk->trackStore, 42 * kSlot);
    EXPECT_EQ(disk->trackEnd - disk->trackStore, CDiskImage::kStoreSize);
    for (int i = 0; i < kSlot; ++i)
        ASSERT_FALSE(disk->atSync());
    EXPECT_EQ(disk->headPos, disk->trackStart);
}

TEST_F(DiskFiles, HeadFindsSyncThenReadsTheHeaderBytes) {
    ASSERT_TRUE(disk->mount(write("plain.d64", makeImage(kBlocks35))));
    stepTo(*disk, 36); // track 18
    EXPECT_TRUE(disk->atSync());
    EXPECT_TRUE(disk->atSync()); // a sync does not move the head
    EXPECT_EQ(disk->readHeadByte(), 0xFF);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(disk->readHeadByte(), slot(18, 0)[i]);
    // The next sync is the data sync of the same sector, nine gap bytes on.
    int polls = 0;
    while (!disk->atSync())
        ++polls;
    EXPECT_EQ(polls, 9);
    EXPECT_EQ(disk->headPos, slot(18, 0) + 20);
}

TEST_F(DiskFiles, HeadWrapsAtTheEndOfTheEncodedTrack) {
    ASSERT_TRUE(disk->mount(write("plain.d64", makeImage(kBlocks35))));
    stepTo(*disk, 40); // track 20
    disk->readHeadByte();
    const uint8_t* start = disk->headPos;
    for (int i = 0; i < 6726; ++i)
        disk->readHeadByte();
    EXPECT_EQ(disk->headPos, start);
}

TEST_F(DiskFiles, WriteProtectSenseTogglesOnceAfterMount) {
    const std::string path = write("rw.d64", makeImage(kBlocks35));
    const std::string roPath = write("ro.d64", makeImage(kBlocks35));
    fs::permissions(roPath, fs::perms::owner_read);
    const struct {
        std::string path;
        uint8_t first, later;
    } cases[] = {{path, 0x00, 0x10}, {roPath, 0x10, 0x00}};
    for (const auto& c : cases) {
        ASSERT_TRUE(disk->mount(c.path));
        EXPECT_EQ(disk->writeProtectSense(), c.first) << c.path;
        EXPECT_EQ(disk->writeProtectSense(), c.later) << c.path;
        EXPECT_EQ(disk->writeProtectSense(), c.later) << c.path;
    }
}

TEST_F(DiskFiles, MountKeepsTheHeadWhereItWas) {
    stepTo(*disk, 37);
    uint8_t* before = disk->headPos;
    ASSERT_TRUE(disk->mount(write("plain.d64", makeImage(kBlocks35))));
    EXPECT_EQ(disk->halfTrack, 37);
    EXPECT_EQ(disk->headPos, before);
    EXPECT_TRUE(disk->atSync()); // the store under the head now holds the disk
}
