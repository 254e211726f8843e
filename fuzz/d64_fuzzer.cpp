// Fuzz target: mount a disk image (D64 of any listed size or G64), read
// every half-track through the head, hand one block to the block-write trap
// and format one track through its trap (D64), then write a stretch of a
// track through the drive's data port in write mode. The input is four
// control bytes (track, sector, buffer address, flags) and the image file.
//
// Properties: a D64 is taken exactly at its listed sizes, a refused file is
// left alone and leaves nothing recorded; DOS tracks give byte readies; the
// file changes only by the written block, the formatted track and the track
// written through the port (for a G64 only that track's record and table
// entries), and not at all when it is read-only.
#include "core/memory.h"
#include "cpu/microops.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {
// Flags of the fourth control byte.
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kFormat = 0x02;

// The file as the drive must see it: block offsets after the optional
// header; error bytes after the last block are no data.
struct ImageModel {
    std::vector<uint8_t> bytes;
    size_t header = 0;
    size_t dataEnd = 0;
    bool errorBytes = false;

    // The sizes a disk image has: 683, 768 or 802 blocks, with or without
    // an error byte per block, after the 64-byte header of a signed file.
    // A signed file whose size fits without the header is a plain image
    // whose first block begins with those bytes.
    static bool fits(size_t size, size_t header, bool* errors) {
        for (size_t blocks : {683, 768, 802})
            for (bool withErrors : {false, true})
                if (size == header + blocks * (withErrors ? 257 : 256)) {
                    if (errors) *errors = withErrors;
                    return true;
                }
        return false;
    }
    bool exactSize() const { return fits(bytes.size(), header, nullptr); }
    void measure() {
        static const uint8_t signature[4] = {0x43, 0x15, 0x41, 0x64};
        const bool signed64 = bytes.size() >= 4 && std::memcmp(bytes.data(), signature, 4) == 0;
        header = signed64 && !fits(bytes.size(), 0, nullptr) ? 64 : 0;
        errorBytes = false;
        fits(bytes.size(), header, &errorBytes);
        dataEnd = errorBytes ? bytes.size() - (bytes.size() - header) / 257 : bytes.size();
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

// The drive CPU parked in RAM, so that every cycle runs the disk
// electronics under it while the registers are driven from here.
void parkDrive() {
    driveRam[0x0700] = 0x4C; // JMP $0700
    driveRam[0x0701] = 0x00;
    driveRam[0x0702] = 0x07;
    cpu1541.pc = 0x0700;
    cpu1541.microOp = MicroOp::Fetch;
}

void headTo(int halfTrack) {
    cpu1541.mechanics.halfTrack = halfTrack;
    cpu1541.mechanics.surfaceChanged();
    cpu1541.refreshEvents();
}

void runDrive(int cycles) {
    for (int i = 0; i < cycles; ++i)
        cpu1541.cycle();
}

// Reads a stretch of every half-track through the head with the motor on;
// a track the image built in the DOS layout gives byte readies.
void readEveryHalfTrack(bool dosLayout) {
    cpu1541.write(0x1C02, 0x6F);
    cpu1541.write(0x1C0C, 0xEE);
    for (int p = CDiskImage::kFirstHalfTrack; p <= CDiskImage::kLastHalfTrack; ++p) {
        headTo(p);
        const uint8_t zone = CDiskImage::zoneOfTrack(p / 2);
        cpu1541.write(0x1C00, uint8_t(0x04 | zone << 5 | ((p - 2) & 3)));
        cpu1541.read(0x1C01);
        runDrive(1500);
        const bool byteReady = (cpu1541.read(0x1C0D) & 0x02) != 0;
        if (dosLayout && diskImage.surface(p).bits != 0)
            fuzz::check(byteReady, "a DOS track gives byte readies");
    }
}

// Writes about a third of a revolution of changing bytes through port A in
// write mode, then returns to read mode, which hands the track to the image.
void writeThroughPort(int halfTrack, uint8_t seed) {
    headTo(halfTrack);
    const uint8_t zone = CDiskImage::zoneOfTrack(halfTrack / 2);
    cpu1541.write(0x1C00, uint8_t(0x04 | zone << 5 | ((halfTrack - 2) & 3)));
    cpu1541.write(0x1C03, 0xFF);
    cpu1541.write(0x1C0C, 0xCE);
    for (int i = 0; i < 2500; ++i) {
        cpu1541.write(0x1C01, uint8_t(seed + i / 31 * 37));
        runDrive(26);
    }
    cpu1541.write(0x1C0C, 0xEE);
    cpu1541.write(0x1C03, 0x00);
    cpu1541.write(0x1C00, 0x00);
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
    diskImage.mount(""); // the drive empty before each input
    const LoadResult result = diskImage.mount(path);
    const bool g64 = image.bytes.size() >= 8 && std::memcmp(image.bytes.data(), "GCR-1541", 8) == 0;
    if (!g64)
        fuzz::check(result.ok() == image.exactSize(), "a D64 is taken at its exact sizes only");
    if (!result) {
        fuzz::check(!result.reason().empty(), "a refusal says why");
        fuzz::check(diskImage.readOnly, "no disk reads as write-protected");
        for (int p = CDiskImage::kFirstHalfTrack; p <= CDiskImage::kLastHalfTrack; ++p)
            fuzz::check(diskImage.surface(p).bits == 0, "a refused disk leaves nothing recorded");
        fuzz::check(fuzz::readWhole(path) == image.bytes, "a refused file is not written");
        return 0;
    }
    fuzz::check(diskImage.readOnly == readOnly, "write protection follows the file");
    cpu1541.reset();
    parkDrive();
    readEveryHalfTrack(!g64);
    const int halfTrack = CDiskImage::kFirstHalfTrack + (track + sector * 42) % 84;

    if (g64) {
        writeThroughPort(halfTrack, sector);
        const std::vector<uint8_t> after = fuzz::readWhole(path);
        if (readOnly) {
            fuzz::check(after == image.bytes, "a read-only image was changed");
            return 0;
        }
        // Only the tables' entries and the record of the written half-track
        // may differ; a first recording is appended.
        const size_t entries = image.bytes[9], index = size_t(halfTrack - 2);
        const size_t maxBytes = size_t(image.bytes[10] | image.bytes[11] << 8);
        fuzz::check(after.size() >= image.bytes.size(), "the file never shrinks");
        size_t record = 0;
        if (index < entries)
            for (int i = 3; i >= 0; --i)
                record = record << 8 | after[12 + 4 * index + size_t(i)];
        for (size_t i = 0; i < image.bytes.size(); ++i) {
            const bool table =
                index < entries &&
                ((i >= 12 + 4 * index && i < 16 + 4 * index) ||
                 (i >= 12 + 4 * (entries + index) && i < 16 + 4 * (entries + index)));
            const bool inRecord = record != 0 && i >= record && i < record + 2 + maxBytes;
            if (!table && !inRecord && after[i] != image.bytes[i])
                fuzz::fail("a G64 changed outside the written track");
        }
        return 0;
    }

    // One block handed over by the firmware's write trap.
    for (size_t i = 0; i < 0x0700; ++i)
        driveRam[i] = uint8_t(i * 31 + sector);
    setTrapPointers(buffer, track, sector);
    std::array<uint8_t, 256> written;
    if (buffer <= 0x700) std::copy_n(driveRam + buffer, 256, written.begin());
    diskImage.writeBackSector();
    if (buffer <= 0x700 && hasSector(track, sector) && !readOnly)
        image.write(track, sector, written.data());

    // One track formatted with the disk ID from drive RAM.
    if (flags & kFormat) {
        driveRam[0x12 + sector % 0x40] = uint8_t(track ^ 0x5A);
        driveRam[0x13 + sector % 0x40] = uint8_t(sector ^ 0xA5);
        driveRam[0x3D] = sector % 0x40;
        driveRam[0x51] = track;
        const uint8_t n = driveRam[0x3D], formatted = driveRam[0x51];
        const uint8_t id1 = driveRam[0x12 + n], id2 = driveRam[0x13 + n];
        diskImage.formatTrack();
        fuzz::check(diskImage.diskId1 == id1 && diskImage.diskId2 == id2, "format takes the ID");
        if (formatted >= 1 && formatted <= 42 && !readOnly) {
            std::array<uint8_t, 256> fresh;
            fresh.fill(0x01);
            fresh[0] = 0x4B;
            for (int s = 0; s < CDiskImage::sectorsPerTrack[formatted]; ++s)
                image.write(formatted, s, fresh.data());
        }
    }
    fuzz::check(fuzz::readWhole(path) == image.bytes,
                readOnly ? "a read-only image was changed"
                         : "the file differs from the blocks written");

    // A track written through the data port: only the written track's
    // blocks may change (none for a half-track), and only to what decodes.
    writeThroughPort(halfTrack, sector);
    const std::vector<uint8_t> after = fuzz::readWhole(path);
    if (!readOnly && halfTrack % 2 == 0) {
        const int t = halfTrack / 2;
        for (int s = 0; s < CDiskImage::sectorsPerTrack[t]; ++s) {
            const size_t at = image.offset(t, s);
            for (size_t i = at; i < at + 256 && i < after.size() && i < image.bytes.size(); ++i)
                image.bytes[i] = after[i];
        }
    }
    fuzz::check(after == image.bytes, "the file changed outside the track written");
    return 0;
}
