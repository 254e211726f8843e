#include "drive/diskimage.h"

#include "core/loadresult.h"
#include "core/memory.h"
#include "core/pathfacts.h"
#include "host/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
constexpr uint16_t kMaxBufferAddress = 0x700; // the last 256-byte buffer of drive RAM
constexpr uint8_t kHeaderBlockId = 0x08;
constexpr uint8_t kDataBlockId = 0x07;
constexpr uint8_t kHeaderFill = 0x0F;
constexpr uint8_t kImageSignature[4] = {0x43, 0x15, 0x41, 0x64};
constexpr int32_t kImageHeaderSize = 64;
constexpr int kLastFormattableTrack = 42;

// Drive RAM locations the block write and track format traps read.
constexpr uint16_t kBufferPointer = 0x30; // $30/$31, low byte first
constexpr uint16_t kJobTrack = 0x18;
constexpr uint16_t kJobSector = 0x19;
constexpr uint16_t kIdIndex = 0x3D;
constexpr uint16_t kIdBase = 0x12; // disk ID at $12 + n, $13 + n
constexpr uint16_t kFormatTrack = 0x51;

// What a freshly formatted block holds.
constexpr uint8_t kFormatFirstByte = 0x4B;
constexpr uint8_t kFormatFill = 0x01;
} // namespace

// clang-format off
const uint8_t CDiskImage::sectorsPerTrack[44] = {
    0,
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, // 1-17
    19, 19, 19, 19, 19, 19, 19,                                         // 18-24
    18, 18, 18, 18, 18, 18,                                             // 25-30
    17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,                     // 31-42
    0,                                                                  // 43
};

const uint8_t CDiskImage::gcrCode[16] = {
    0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
    0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15,
};
// clang-format on

// Blocks on all lower tracks: derived from the zone table above.
const uint16_t CDiskImage::firstBlockOfTrack[43] = {
    0,   0,   21,  42,  63,  84,  105, 126, 147, 168, 189, 210, 231, 252, 273,
    294, 315, 336, 357, 376, 395, 414, 433, 452, 471, 490, 508, 526, 544, 562,
    580, 598, 615, 632, 649, 666, 683, 700, 717, 734, 751, 768, 785,
};

namespace {
bool hasSector(int track, int sector) {
    return track >= 1 && track <= 43 && sector >= 0 && sector < CDiskImage::sectorsPerTrack[track];
}

std::streamoff blockOffset(int32_t headerSize, int track, int sector) {
    return headerSize + 256 * std::streamoff(CDiskImage::firstBlockOfTrack[track] + sector);
}

} // namespace

namespace {
// The image files the drive takes: 35, 40 or 42 tracks, each with or
// without one error byte per block after the blocks.
struct ImageLayout {
    uint16_t blocks;
    bool errorBytes;
    std::streamoff size() const { return std::streamoff(blocks) * (errorBytes ? 257 : 256); }
};
constexpr ImageLayout kImageLayouts[] = {{683, false}, {683, true},  {768, false},
                                         {768, true},  {802, false}, {802, true}};

std::string imageSizeList() {
    std::string list;
    for (const ImageLayout& layout : kImageLayouts) {
        if (!list.empty()) list += &layout == std::end(kImageLayouts) - 1 ? " or " : ", ";
        list += groupedDigits(uint64_t(layout.size()));
    }
    return list;
}

// An image file opened and judged, not yet in the drive.
struct OpenedImage {
    std::fstream file;
    bool readOnly = true;
    int32_t headerSize = 0;
    std::streamoff dataEnd = 0;
    bool hasErrorBytes = false;
};

LoadResult openImage(const std::string& path, OpenedImage& image) {
    if (LoadResult check = checkFileToRead(path); !check) return check;
    // A file marked read-only stays untouched even where the process could
    // open it for writing anyway (an administrator account).
    if (!inspectPath(path).writeProtected)
        image.file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    image.readOnly = !image.file.is_open();
    if (image.readOnly) {
        image.file.clear();
        image.file.open(path, std::ios::in | std::ios::binary);
        if (!image.file.is_open()) return openFailure(path);
    }

    image.file.seekg(0, std::ios::end);
    const std::streamoff size = image.file.tellg();
    uint8_t signature[4] = {};
    image.file.seekg(0);
    image.file.read(reinterpret_cast<char*>(signature), sizeof signature);
    image.file.clear();
    const bool signed64 = std::memcmp(signature, kImageSignature, sizeof signature) == 0;
    for (const ImageLayout& layout : kImageLayouts) {
        for (int32_t header : {0, kImageHeaderSize}) {
            if (header != 0 && !signed64) continue;
            if (size != header + layout.size()) continue;
            image.headerSize = header;
            image.hasErrorBytes = layout.errorBytes;
            image.dataEnd = header + std::streamoff(layout.blocks) * 256;
            return {};
        }
    }
    return LoadResult::refused(path, groupedDigits(uint64_t(std::max<std::streamoff>(0, size))) +
                                         " bytes is not a disk image size (" + imageSizeList() +
                                         ")");
}
} // namespace

CDiskImage::CDiskImage()
    : driveMemory(driveRam), trackStore(new uint8_t[kStoreSize]), headPos(trackStore),
      trackStart(trackStore), trackEnd(trackStore + kTrackSlot) {
    eject();
}

CDiskImage::~CDiskImage() {
    if (imageFile.is_open()) imageFile.close();
    delete[] trackStore;
}

LoadResult CDiskImage::check(const std::string& path) {
    OpenedImage image;
    return openImage(path, image);
}

LoadResult CDiskImage::mount(const std::string& path) {
    if (path.empty()) {
        eject();
        return {};
    }
    OpenedImage image;
    if (LoadResult result = openImage(path, image); !result) return result; // the old disk stays
    if (imageFile.is_open()) imageFile.close();
    imageFile = std::move(image.file);
    readOnly = image.readOnly;
    headerSize = image.headerSize;
    dataEnd = image.dataEnd;
    hasErrorBytes = image.hasErrorBytes;

    uint8_t bam[256] = {};
    readSector(18, 0, bam);
    diskId1 = bam[0xA2];
    diskId2 = bam[0xA3];
    encodeAllTracks();
    diskChanged = true;
    return {};
}

void CDiskImage::eject() {
    std::fill(trackStore, trackStore + kStoreSize, kGap); // the empty surface: all gap, no sync
    if (imageFile.is_open()) imageFile.close();
    imageFile.clear();
    readOnly = true;
    headerSize = 0;
    dataEnd = 0;
    hasErrorBytes = false;
    diskChanged = true;
}

void CDiskImage::readSector(int track, int sector, uint8_t* buffer) {
    if (!hasSector(track, sector) || !imageFile.is_open()) return;
    const std::streamoff offset = blockOffset(headerSize, track, sector);
    // A block past the end of the data reads as zeros.
    std::streamsize got = 0;
    if (offset < dataEnd) {
        imageFile.clear();
        imageFile.seekg(offset);
        imageFile.read(reinterpret_cast<char*>(buffer),
                       std::min<std::streamoff>(256, dataEnd - offset));
        got = std::max<std::streamsize>(0, imageFile.gcount());
    }
    std::fill(buffer + got, buffer + 256, uint8_t(0));
    imageFile.clear();
}

bool CDiskImage::writeSector(int track, int sector, const uint8_t* data) {
    if (!hasSector(track, sector) || !imageFile.is_open() || readOnly) return false;
    const std::streamoff offset = blockOffset(headerSize, track, sector);
    if (hasErrorBytes && offset + 256 > dataEnd) return false;
    imageFile.clear();
    imageFile.seekp(offset);
    imageFile.write(reinterpret_cast<const char*>(data), 256);
    // Each block goes to the file at once, so quitting loses nothing written.
    imageFile.flush();
    const bool written = imageFile.good();
    imageFile.clear();
    if (written) dataEnd = std::max(dataEnd, offset + 256); // a block beyond a short image
    return written;
}

void CDiskImage::encodeGcrGroup(const uint8_t in[4], uint8_t out[5]) {
    // Four bytes of ten code bits each, first byte and high nybble first.
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 10) | uint64_t(gcrCode[in[i] >> 4]) << 5 | gcrCode[in[i] & 0x0F];
    for (int i = 0; i < 5; ++i)
        out[i] = uint8_t(bits >> (32 - 8 * i));
}

void CDiskImage::encodeSector(int track, int sector) {
    uint8_t block[256] = {};
    readSector(track, sector, block);
    uint8_t* p = trackStore + (track - 1) * kTrackSlot + sector * kSectorBytes;

    p[0] = kSync;
    const uint8_t headerChecksum = uint8_t(sector ^ track ^ diskId1 ^ diskId2);
    const uint8_t header1[4] = {kHeaderBlockId, headerChecksum, uint8_t(sector), uint8_t(track)};
    const uint8_t header2[4] = {diskId2, diskId1, kHeaderFill, kHeaderFill};
    encodeGcrGroup(header1, p + 1);
    encodeGcrGroup(header2, p + 6);
    std::memset(p + 11, kGap, 9);

    p[20] = kSync;
    uint8_t dataChecksum = 0;
    for (uint8_t b : block)
        dataChecksum ^= b;
    const uint8_t first[4] = {kDataBlockId, block[0], block[1], block[2]};
    encodeGcrGroup(first, p + 21);
    for (int g = 0; g < 63; ++g)
        encodeGcrGroup(block + 3 + 4 * g, p + 26 + 5 * g);
    const uint8_t last[4] = {block[255], dataChecksum, 0x00, 0x00};
    encodeGcrGroup(last, p + 341);
    std::memset(p + 346, kGap, 8);
}

void CDiskImage::encodeAllTracks() {
    for (int track = 1; track <= kLastFormattableTrack; ++track)
        for (int sector = 0; sector < sectorsPerTrack[track]; ++sector)
            encodeSector(track, sector);
}

// ---- head ----

void CDiskImage::setTrackPointers() {
    hostDiagnostic("Head move %d\n", halfTrack);
    const int track = halfTrack / 2;
    trackStart = trackStore + (track - 1) * kTrackSlot;
    // Track 43 has no sectors: the head then runs over its whole slot of gap.
    const int encoded = sectorsPerTrack[track] * kSectorBytes;
    trackEnd = trackStart + (encoded != 0 ? encoded : kTrackSlot);
    headPos = trackStart;
}

void CDiskImage::advanceHead() {
    if (++headPos == trackEnd) headPos = trackStart;
}

void CDiskImage::stepOut() {
    if (halfTrack == 2) return;
    --halfTrack;
    setTrackPointers();
}

void CDiskImage::stepIn() {
    if (halfTrack == 86) return;
    ++halfTrack;
    setTrackPointers();
}

bool CDiskImage::atSync() {
    if (*headPos == kSync) return true;
    advanceHead();
    return false;
}

uint8_t CDiskImage::readHeadByte() {
    const uint8_t b = *headPos;
    advanceHead();
    return b;
}

uint8_t CDiskImage::writeProtectSense() {
    // Inserting a disk briefly covers the sensor: the first read after a
    // mount sees the inverse of the steady value.
    if (diskChanged) {
        diskChanged = false;
        return readOnly ? 0x10 : 0x00;
    }
    return readOnly ? 0x00 : 0x10;
}

// ---- firmware traps ----

void CDiskImage::writeBackSector() {
    const uint16_t buffer =
        uint16_t(driveMemory[kBufferPointer] | driveMemory[kBufferPointer + 1] << 8);
    if (buffer > kMaxBufferAddress) return;
    const int track = driveMemory[kJobTrack];
    const int sector = driveMemory[kJobSector];
    if (!hasSector(track, sector)) return;
    // Re-encode even when the file refused the block, so the surface always
    // shows what the file holds.
    writeSector(track, sector, driveMemory + buffer);
    encodeSector(track, sector);
}

void CDiskImage::formatTrack() {
    const uint8_t n = driveMemory[kIdIndex];
    diskId1 = driveMemory[kIdBase + n];
    diskId2 = driveMemory[kIdBase + 1 + n];
    const int track = driveMemory[kFormatTrack];
    if (track < 1 || track > kLastFormattableTrack) return;
    std::array<uint8_t, 256> block;
    block.fill(kFormatFill);
    block[0] = kFormatFirstByte;
    for (int sector = 0; sector < sectorsPerTrack[track]; ++sector) {
        writeSector(track, sector, block.data());
        encodeSector(track, sector);
    }
}
