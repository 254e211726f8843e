// Fuzz target: mount a D64 image, read every sector back through the head,
// write one block back through the drive's block-write trap and format one
// track through its format trap. The input is four control bytes (track,
// sector, buffer address, flags) followed by the image file.
//
// Properties: a mount succeeds exactly for files of 683 blocks or more;
// every sector on the surface decodes to a good header and to the block the
// file holds; the file changes only by the written block and the formatted
// track, and not at all when it is read-only.
#include "core/memory.h"
#include "drive/diskimage.h"
#include "fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {
constexpr int kSectorBytes = 354;

// Flags of the fourth control byte.
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kFormat = 0x02;

// The inverse of the 4-to-5 bit code; 0xFF marks a code that is no nybble.
std::array<uint8_t, 32> makeDecodeTable() {
    std::array<uint8_t, 32> t;
    t.fill(0xFF);
    for (uint8_t n = 0; n < 16; ++n)
        t[CDiskImage::gcrCode[n]] = n;
    return t;
}
const std::array<uint8_t, 32> kNybble = makeDecodeTable();

// Decodes five-byte groups into four bytes each; false on a bad code.
bool decodeGroups(const uint8_t* in, int groups, uint8_t* out) {
    for (int g = 0; g < groups; ++g, in += 5, out += 4) {
        uint64_t bits = 0;
        for (int i = 0; i < 5; ++i)
            bits = bits << 8 | in[i];
        for (int b = 0; b < 4; ++b) {
            const uint8_t hi = kNybble[bits >> (35 - 10 * b) & 0x1F];
            const uint8_t lo = kNybble[bits >> (30 - 10 * b) & 0x1F];
            if (hi == 0xFF || lo == 0xFF) return false;
            out[b] = uint8_t(hi << 4 | lo);
        }
    }
    return true;
}

// The file as the drive must see it: block offsets after the optional
// header; error bytes after the last block are no data.
struct ImageModel {
    std::vector<uint8_t> bytes;
    size_t header = 0;
    size_t dataEnd = 0;
    bool errorBytes = false;
    bool diskSize = false; // one of the exact image sizes

    void measure() {
        static const uint8_t signature[4] = {0x43, 0x15, 0x41, 0x64};
        header = bytes.size() >= 4 && std::memcmp(bytes.data(), signature, 4) == 0 ? 64 : 0;
        dataEnd = bytes.size();
        errorBytes = false;
        diskSize = false;
        for (size_t blocks : {683, 768, 802}) {
            if (bytes.size() - header == blocks * 257) {
                dataEnd = header + blocks * 256;
                errorBytes = true;
                diskSize = true;
            }
            if (bytes.size() - header == blocks * 256) diskSize = true;
        }
        // A signed image whose size only fits without the header is read
        // as a headerless one.
        if (!diskSize && header != 0) {
            for (size_t blocks : {683, 768, 802}) {
                if (bytes.size() == blocks * 257) {
                    header = 0;
                    dataEnd = blocks * 256;
                    errorBytes = true;
                    diskSize = true;
                }
                if (bytes.size() == blocks * 256) {
                    header = 0;
                    dataEnd = bytes.size();
                    diskSize = true;
                }
            }
        }
    }
    size_t offset(int track, int sector) const {
        return header + 256 * size_t(CDiskImage::firstBlockOfTrack[track] + sector);
    }
    std::array<uint8_t, 256> block(int track, int sector) const {
        std::array<uint8_t, 256> b{};
        const size_t at = offset(track, sector);
        for (size_t i = 0; i < 256 && at + i < dataEnd; ++i)
            b[i] = bytes[at + i];
        return b;
    }
    // A block write as the image takes it: refused over error bytes,
    // growing the file when it lies beyond the end.
    void write(int track, int sector, const uint8_t* data) {
        const size_t at = offset(track, sector);
        if (errorBytes && at + 256 > dataEnd) return;
        if (bytes.size() < at + 256) bytes.resize(at + 256, 0);
        std::copy_n(data, 256, bytes.begin() + std::ptrdiff_t(at));
        if (!errorBytes) dataEnd = bytes.size();
    }
};

void moveHeadTo(int track) {
    while (diskImage.halfTrack < 2 * track)
        diskImage.stepIn();
    while (diskImage.halfTrack > 2 * track)
        diskImage.stepOut();
}

// Reads one whole track through the head and checks every sector on it.
void checkTrack(int track, const ImageModel& image, uint8_t id1, uint8_t id2) {
    moveHeadTo(track);
    const int sectors = CDiskImage::sectorsPerTrack[track];
    const size_t length = size_t(sectors) * kSectorBytes;
    fuzz::check(size_t(diskImage.trackEnd - diskImage.trackStart) == length, "track length");
    fuzz::check(diskImage.atSync(), "a track starts with the first header sync");
    std::vector<uint8_t> stream(length);
    for (uint8_t& b : stream)
        b = diskImage.readHeadByte();
    fuzz::check(diskImage.readHeadByte() == stream[0], "the head wraps to the track start");
    diskImage.headPos = diskImage.trackStart;

    for (int s = 0; s < sectors; ++s) {
        const uint8_t* p = stream.data() + s * kSectorBytes;
        uint8_t header[8], data[260];
        fuzz::check(p[0] == 0xFF && p[20] == 0xFF, "header and data syncs");
        fuzz::check(decodeGroups(p + 1, 2, header), "header decodes");
        const uint8_t expectHeader[8] = {
            0x08, uint8_t(s ^ track ^ id1 ^ id2), uint8_t(s), uint8_t(track), id2, id1, 0x0F, 0x0F};
        fuzz::check(std::memcmp(header, expectHeader, 8) == 0, "sector header");
        fuzz::check(std::all_of(p + 11, p + 20, [](uint8_t b) { return b == 0x55; }), "gap");
        fuzz::check(decodeGroups(p + 21, 65, data), "data block decodes");
        const std::array<uint8_t, 256> block = image.block(track, s);
        uint8_t checksum = 0;
        for (uint8_t b : block)
            checksum ^= b;
        fuzz::check(data[0] == 0x07 && std::equal(block.begin(), block.end(), data + 1) &&
                        data[257] == checksum && data[258] == 0 && data[259] == 0,
                    "data block holds what the file holds");
        fuzz::check(std::all_of(p + 346, p + 354, [](uint8_t b) { return b == 0x55; }), "tail");
    }
}

void setTrapPointers(uint16_t buffer, uint8_t track, uint8_t sector) {
    driveRam[0x30] = uint8_t(buffer);
    driveRam[0x31] = uint8_t(buffer >> 8);
    driveRam[0x18] = track;
    driveRam[0x19] = sector;
}

bool hasSector(int track, int sector) {
    return track >= 1 && track <= 42 && sector < CDiskImage::sectorsPerTrack[track];
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t track = data[0], sector = data[1];
    const uint16_t buffer = uint16_t(data[2] << 4 | data[3] >> 4); // $000-$FFF
    const uint8_t flags = data[3];
    ImageModel image;
    image.bytes.assign(data + 4, data + size);
    image.measure();

    const std::string path = fuzz::writeScratch("in.d64", image.bytes.data(), image.bytes.size());
    const bool readOnly = flags & kReadOnly;
    if (readOnly) ::chmod(path.c_str(), 0444);
    // From an empty drive: a refused image leaves the drive as it was.
    diskImage.eject();
    const bool emptyReadOnly = diskImage.readOnly;
    const bool mounted = diskImage.mount(path).ok();
    fuzz::check(mounted == image.diskSize, "mount accepts exactly the disk image sizes");
    if (!mounted) {
        fuzz::check(diskImage.readOnly == emptyReadOnly, "a refused image keeps the drive's disk");
        fuzz::check(std::all_of(diskImage.trackStore, diskImage.trackStore + CDiskImage::kStoreSize,
                                [](uint8_t b) { return b == 0x55; }),
                    "a refused image leaves the empty surface");
        return 0;
    }
    fuzz::check(diskImage.readOnly == readOnly, "write protection follows the file");

    const std::array<uint8_t, 256> bam = image.block(18, 0);
    std::array<uint8_t, 2> ids[43];
    for (auto& id : ids)
        id = {bam[0xA2], bam[0xA3]};
    for (int t = 1; t <= 42; ++t)
        checkTrack(t, image, ids[t][0], ids[t][1]);

    // One block handed over by the firmware's write trap.
    for (size_t i = 0; i < kDriveRamSize; ++i)
        driveRam[i] = uint8_t(i * 31 + sector);
    setTrapPointers(buffer, track, sector);
    std::array<uint8_t, 256> written;
    if (buffer <= 0x700) std::copy_n(driveRam + buffer, 256, written.begin());
    diskImage.writeBackSector();
    if (buffer <= 0x700 && hasSector(track, sector)) {
        if (!readOnly) image.write(track, sector, written.data());
        checkTrack(track, image, ids[track][0], ids[track][1]);
    }

    // One track formatted with the disk ID from drive RAM.
    if (flags & kFormat) {
        driveRam[0x12 + sector] = uint8_t(track ^ 0x5A);
        driveRam[0x13 + sector] = uint8_t(sector ^ 0xA5);
        driveRam[0x3D] = sector;
        driveRam[0x51] = track;
        // The ID bytes may lie on the index or the track byte: read back
        // what the trap will find.
        const uint8_t n = driveRam[0x3D], formatted = driveRam[0x51];
        const uint8_t id1 = driveRam[0x12 + n], id2 = driveRam[0x13 + n];
        diskImage.formatTrack();
        fuzz::check(diskImage.diskId1 == id1 && diskImage.diskId2 == id2, "format takes the ID");
        if (formatted >= 1 && formatted <= 42) {
            std::array<uint8_t, 256> fresh;
            fresh.fill(0x01);
            fresh[0] = 0x4B;
            for (int s = 0; s < CDiskImage::sectorsPerTrack[formatted]; ++s)
                if (!readOnly) image.write(formatted, s, fresh.data());
            ids[formatted] = {id1, id2};
            checkTrack(formatted, image, id1, id2);
        }
    }

    const std::vector<uint8_t> after = fuzz::readWhole(path);
    fuzz::check(after == image.bytes, readOnly ? "a read-only image was changed"
                                               : "the file differs from the blocks written");
    return 0;
}
