// The disk image: the surface a D64 becomes (the DOS layout of a 300 rpm
// revolution, error bytes as defects), mount rules, blocks the firmware's
// traps write, tracks the drive writes decoded back into the image, and
// G64 images read, refused and written.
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
constexpr int kSectorBytes = 354;            // syncs, header, gap and data block, before gap 2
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
    // Where sector s starts on a track the image built: the DOS layout
    // with gap 2 of the zone (8 / 17 / 12 / 9 bytes for zones 3 .. 0).
    const uint8_t* slot(int track, int sector) const {
        const int gap2 = track <= 17 ? 8 : track <= 24 ? 17 : track <= 30 ? 12 : 9;
        return disk->surface(2 * track).bytes.data() + sector * (kSectorBytes + gap2);
    }
    // Checks one sector against the layout: syncs of five $FF, header,
    // header gap, data block.
    void expectSector(int track, int sector, const uint8_t* block, uint8_t id1, uint8_t id2) const {
        const uint8_t* p = slot(track, sector);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(p[i], 0xFF) << i;
        const uint8_t check = uint8_t(sector ^ track ^ id1 ^ id2);
        EXPECT_EQ(decodeGcr(p + 5, 2),
                  (std::vector<int>{0x08, check, sector, track, id2, id1, 0x0F, 0x0F}));
        for (int i = 15; i < 24; ++i)
            ASSERT_EQ(p[i], 0x55) << i;
        for (int i = 24; i < 29; ++i)
            ASSERT_EQ(p[i], 0xFF) << i;
        EXPECT_EQ(decodeGcr(p + 29, 65), dataBlock(block));
        EXPECT_EQ(p[kSectorBytes], 0x55);
    }
    static std::vector<int> dataBlock(const uint8_t* block, uint8_t id = 0x07, uint8_t flip = 0) {
        std::vector<int> expected{id};
        uint8_t sum = 0;
        for (int i = 0; i < 256; ++i) {
            expected.push_back(block[i]);
            sum ^= block[i];
        }
        expected.insert(expected.end(), {uint8_t(sum ^ flip), 0, 0});
        return expected;
    }
};

// A G64 of the given tracks (half-track index -> bytes, zone), records of
// maxBytes each after the tables.
std::vector<uint8_t> makeG64(const std::vector<std::pair<int, std::vector<uint8_t>>>& tracks,
                             uint16_t maxBytes = 7928, int entries = 84) {
    std::vector<uint8_t> file(12 + 8 * size_t(entries), 0);
    std::memcpy(file.data(), "GCR-1541", 8);
    file[9] = uint8_t(entries);
    file[10] = uint8_t(maxBytes);
    file[11] = uint8_t(maxBytes >> 8);
    for (const auto& [halfTrack, bytes] : tracks) {
        const size_t index = size_t(halfTrack - 2);
        const uint32_t offset = uint32_t(file.size());
        for (int i = 0; i < 4; ++i) {
            file[12 + 4 * index + size_t(i)] = uint8_t(offset >> (8 * i));
        }
        file[12 + 4 * size_t(entries) + 4 * index] = CDiskImage::zoneOfTrack(halfTrack / 2);
        file.push_back(uint8_t(bytes.size()));
        file.push_back(uint8_t(bytes.size() >> 8));
        file.insert(file.end(), bytes.begin(), bytes.end());
        file.resize(offset + 2 + size_t(maxBytes), 0);
    }
    return file;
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
        const std::vector<uint8_t> surface = disk->surface(36).bytes;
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
            EXPECT_EQ(disk->surface(36).bytes, surface);
        }
    }
    const std::string missing = (dir / "missing.d64").string();
    EXPECT_EQ(disk->mount(missing).reason(), missing + ": no such file");
    EXPECT_EQ(disk->mount(dir.string()).reason(), dir.string() + ": is a directory");
    disk->mount("");
    EXPECT_FALSE(disk->imageFile.is_open());
    for (int p = CDiskImage::kFirstHalfTrack; p <= CDiskImage::kLastHalfTrack; ++p)
        ASSERT_EQ(disk->surface(p).bits, 0u) << p; // nothing recorded
}

// Each track is one revolution of its zone at 300 rpm; the sectors follow
// each other with gap 2 and the rest of the revolution is the tail gap.
TEST_F(DiskFiles, EveryTrackHoldsTheDosLayoutOfOneRevolution) {
    const std::vector<uint8_t> image = makeImage(kBlocks35);
    ASSERT_TRUE(disk->mount(write("plain.d64", image)));
    EXPECT_FALSE(disk->readOnly);
    const struct {
        int track;
        uint32_t bytes;
        uint8_t zone;
    } tracks[] = {{1, 7692, 3}, {18, 7142, 2}, {25, 6666, 1}, {35, 6250, 0}};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.track);
        const CDiskImage::Track& track = disk->surface(2 * t.track);
        EXPECT_EQ(track.bits, 8 * t.bytes);
        EXPECT_EQ(track.zone, t.zone);
        EXPECT_EQ(disk->surface(2 * t.track + 1).bits, 0u); // no half-tracks
        const int n = CDiskImage::sectorsPerTrack[t.track];
        for (int s = 0; s < n; s += n - 1)
            expectSector(t.track, s, &image[blockIndex(t.track, s) * 256], kId1, kId2);
        const uint8_t* tail = slot(t.track, n);
        EXPECT_TRUE(
            std::all_of(tail, track.bytes.data() + t.bytes, [](uint8_t b) { return b == 0x55; }));
    }
    // A 35-track disk was never recorded beyond track 35.
    EXPECT_EQ(disk->surface(72).bits, 0u);
}

TEST_F(DiskFiles, ErrorBytesBecomeTheMatchingDefects) {
    std::vector<uint8_t> image = makeImage(kBlocks35);
    std::vector<uint8_t> errors(kBlocks35, 0x01);
    errors[blockIndex(1, 1)] = 0x02; // 20: header block ID
    errors[blockIndex(1, 2)] = 0x04; // 22: data block ID
    errors[blockIndex(1, 3)] = 0x05; // 23: data checksum
    errors[blockIndex(1, 4)] = 0x09; // 27: header checksum
    errors[blockIndex(1, 5)] = 0x0B; // 29: header ID
    errors[blockIndex(2, 0)] = 0x03; // 21: no sync on the track
    errors[blockIndex(3, 0)] = 0x0F; // 74: nothing on the track
    image.insert(image.end(), errors.begin(), errors.end());
    ASSERT_TRUE(disk->mount(write("errors.d64", image)));
    const uint8_t* block = &image[blockIndex(1, 0) * 256];
    expectSector(1, 0, block, kId1, kId2); // error byte $01: no defect
    auto header = [&](int s) { return decodeGcr(slot(1, s) + 5, 2); };
    auto data = [&](int s) { return decodeGcr(slot(1, s) + 29, 65); };
    EXPECT_EQ(header(1)[0], 0x00);
    EXPECT_EQ(data(2), dataBlock(&image[blockIndex(1, 2) * 256], 0x00));
    EXPECT_EQ(data(3), dataBlock(&image[blockIndex(1, 3) * 256], 0x07, 0xFF));
    EXPECT_EQ(header(4)[1], (4 ^ 1 ^ kId1 ^ kId2) ^ 0xFF);
    EXPECT_NE(header(5)[4], kId2);
    const std::vector<uint8_t>& track2 = disk->surface(4).bytes;
    EXPECT_EQ(std::search_n(track2.begin(), track2.end(), 2, uint8_t(0xFF)), track2.end());
    EXPECT_EQ(disk->surface(6).bits, 0u);
    // The error bytes are kept: no block is written over them.
    EXPECT_FALSE(disk->writeSector(36, 0, image.data()));
    EXPECT_EQ(read((dir / "errors.d64").string()), image);
}

TEST_F(DiskFiles, FortyAndFortyTwoTrackImagesRecordTheirExtraTracks) {
    for (size_t blocks : {size_t(768), size_t(802)}) {
        SCOPED_TRACE(blocks);
        const std::vector<uint8_t> image = makeImage(blocks);
        ASSERT_TRUE(disk->mount(write("big.d64", image)));
        expectSector(40, 16, &image[blockIndex(40, 16) * 256], kId1, kId2);
        EXPECT_EQ(disk->surface(84).bits != 0, blocks == 802);
    }
}

TEST_F(DiskFiles, TrapWrittenBlockReachesTheFileAndTheSurface) {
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

// What the drive wrote on a track goes back into the D64: the sectors
// that decode cleanly replace their blocks, the others keep theirs and are
// named once on the diagnostic channel.
TEST_F(DiskFiles, WrittenTrackDecodesBackIntoTheImageSectorBySector) {
    const std::vector<uint8_t> image = makeImage(kBlocks35);
    const std::string path = write("plain.d64", image);
    ASSERT_TRUE(disk->mount(path));
    CDiskImage::Track& track = disk->surface(2 * 5);
    // Sector 3 gets new data, bit-shifted as a rewrite at another phase
    // leaves it; sector 7's data block is damaged.
    std::vector<uint8_t> block(256);
    for (int i = 0; i < 256; ++i)
        block[i] = uint8_t(i * 3 + 1);
    CDiskImage::Track fresh =
        CDiskImage::buildDosTrack(5, image.data() + blockIndex(5, 0) * 256, nullptr, kId1, kId2);
    const std::vector<uint8_t> before(image.begin() + long(blockIndex(5, 0) * 256),
                                      image.begin() + long(blockIndex(5, 21) * 256));
    std::vector<uint8_t> blocks = before;
    std::copy(block.begin(), block.end(), blocks.begin() + 3 * 256);
    fresh = CDiskImage::buildDosTrack(5, blocks.data(), nullptr, kId1, kId2);
    // Rotate the whole track by three bits: the decoder finds syncs at bit level.
    CDiskImage::Track shifted = fresh;
    for (uint32_t i = 0; i < fresh.bits; ++i) {
        const uint32_t from = (i + fresh.bits - 3) % fresh.bits;
        const uint8_t mask = uint8_t(0x80 >> (i & 7));
        if (fresh.bit(from))
            shifted.bytes[i >> 3] |= mask;
        else
            shifted.bytes[i >> 3] &= uint8_t(~mask);
    }
    track = shifted;
    const int gap2 = 8;
    const uint32_t damaged = uint32_t(7 * (kSectorBytes + gap2) + 100) * 8 + 3;
    for (uint32_t i = damaged; i < damaged + 16; ++i)
        track.bytes[i >> 3] ^= uint8_t(0x80 >> (i & 7));
    testsupport::RecordedNotices notices;
    disk->trackWritten(2 * 5);
    disk->trackWritten(2 * 5); // reported once
    std::vector<uint8_t> expected = image;
    std::copy(block.begin(), block.end(), expected.begin() + long(blockIndex(5, 3) * 256));
    EXPECT_EQ(read(path), expected);
    EXPECT_EQ(notices.debug, "Track 5 sector 7 does not decode: the image keeps its block\n");
}

TEST_F(DiskFiles, ReadOnlyImageMountsAndIsNeverChanged) {
    const std::vector<uint8_t> image = makeImage(kBlocks35);
    const std::string path = write("ro.d64", image);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(disk->mount(path));
    EXPECT_TRUE(disk->readOnly);
    EXPECT_FALSE(disk->writable());

    std::memset(driveRam + 0x0300, 0xAB, 256);
    driveRam[0x30] = 0x00;
    driveRam[0x31] = 0x03;
    driveRam[0x18] = 18;
    driveRam[0x19] = 1;
    disk->writeBackSector();
    driveRam[0x51] = 2;
    disk->formatTrack();
    EXPECT_FALSE(disk->writeSector(18, 1, driveRam + 0x0300)); // refused, not reported as done
    disk->trackWritten(36);
    EXPECT_EQ(read(path), image);
    expectSector(18, 1, &image[blockIndex(18, 1) * 256], kId1, kId2);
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

// ---- G64 ----

TEST_F(DiskFiles, G64TracksPlayAsRecordedWithTheirOwnLengthsAndHalfTracks) {
    std::vector<uint8_t> full(7821), half(6000, 0x55);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i * 13);
    const std::string path = write("disk.g64", makeG64({{2, full}, {3, half}}));
    ASSERT_TRUE(disk->mount(path));
    EXPECT_EQ(disk->format, CDiskImage::Format::g64);
    EXPECT_EQ(disk->surface(2).bytes, full);
    EXPECT_EQ(disk->surface(2).zone, 3);
    EXPECT_EQ(disk->surface(3).bits, 8u * 6000);
    EXPECT_EQ(disk->surface(4).bits, 0u);
    EXPECT_FALSE(disk->writeSector(1, 0, full.data())); // no D64 blocks in a G64
}

TEST_F(DiskFiles, MalformedG64IsRefusedWithItsReasonAndNothingWritten) {
    const std::vector<uint8_t> good = makeG64({{2, std::vector<uint8_t>(7692, 0x55)}});
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
        return file;
    };
    std::vector<uint8_t> cut = good;
    cut.resize(12 + 8 * 84 + 100);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* why;
    } cases[] = {
        {"short.g64", std::vector<uint8_t>(good.begin(), good.begin() + 10),
         "bad signature: the G64 header is cut short"},
        {"tables.g64", std::vector<uint8_t>(good.begin(), good.begin() + 100),
         "offsets past the end: the track tables do not fit in the file"},
        {"offset.g64", patched(12, {0x00, 0x00, 0x10, 0x00}),
         "offsets past the end: a track record starts beyond the file"},
        {"long.g64", patched(12 + 8 * 84, {0xF9, 0x1E}),
         "track longer than its table allows (7929 > 7928 bytes)"},
        {"cut.g64", cut, "offsets past the end: a track runs beyond the file"},
    };
    ASSERT_TRUE(disk->mount(write("before.d64", makeImage(kBlocks35))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.file);
        EXPECT_EQ(disk->mount(path).reason(), path + ": " + c.why);
        EXPECT_EQ(CDiskImage::check(path).reason(), path + ": " + c.why);
        EXPECT_EQ(disk->format, CDiskImage::Format::d64); // the previous disk stays
        EXPECT_EQ(read(path), c.file);
    }
    // A file without the signature is judged as a D64.
    std::vector<uint8_t> unsigned64 = good;
    unsigned64[0] = 'X';
    const std::string path = write("nosig.g64", unsigned64);
    EXPECT_NE(disk->mount(path).reason().find("is not a disk image size"), std::string::npos);
}

// The drive's writes go back into the G64 at once: the written track's
// record, a half-track recorded for the first time as a new record at the
// end; untouched tracks stay byte-identical.
TEST_F(DiskFiles, G64WrittenTracksRoundTripThroughTheFile) {
    std::vector<uint8_t> track1(7692, 0x55), track2(7000, 0x33);
    const std::vector<uint8_t> original = makeG64({{2, track1}, {4, track2}});
    const std::string path = write("disk.g64", original);
    ASSERT_TRUE(disk->mount(path));
    disk->surface(2).bytes[100] = 0x12;
    disk->trackWritten(2);
    CDiskImage::Track& fresh = disk->surface(5);
    fresh.bytes.assign(6666, 0x66);
    fresh.bits = 8 * 6666;
    fresh.zone = 1;
    disk->trackWritten(5);

    CDiskImage again;
    ASSERT_TRUE(again.mount(path));
    EXPECT_EQ(again.surface(2).bytes, disk->surface(2).bytes);
    EXPECT_EQ(again.surface(4).bytes, track2);
    EXPECT_EQ(again.surface(5).bytes, fresh.bytes);
    EXPECT_EQ(again.surface(5).zone, 1);
    const std::vector<uint8_t> file = read(path);
    ASSERT_EQ(file.size(), original.size() + 2 + 7928);
    const size_t record2 = 12 + 8 * 84 + 2 + 7928; // track 2's record: untouched
    EXPECT_TRUE(
        std::equal(original.begin() + long(record2), original.end(), file.begin() + long(record2)));
}
