#include "drive/diskimage.h"

#include "core/loadresult.h"
#include "core/memory.h"
#include "core/pathfacts.h"
#include "core/savestate.h"
#include "drive/cpu1541.h"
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
constexpr char kG64Signature[8] = {'G', 'C', 'R', '-', '1', '5', '4', '1'};
constexpr uint32_t kG64HeaderSize = 12;

// The DOS layout: syncs of five $FF, the header gap, and gap 2 per zone.
constexpr int kSyncBytes = 5;
constexpr int kHeaderGcrBytes = 10;
constexpr int kHeaderGapBytes = 9;
constexpr int kDataGcrBytes = 325;
constexpr uint8_t kGap2[4] = {9, 12, 17, 8}; // zone 0..3
constexpr int kSyncBits = 10;                // what the detector needs
constexpr int kDataSyncWindowBits = 60 * 8;  // header to data sync, with slack

// D64 error bytes (DOS job codes) that become defects on the surface.
constexpr uint8_t kErrorNoHeader = 0x02;   // 20: header block ID missing
constexpr uint8_t kErrorNoSync = 0x03;     // 21: no sync on the track
constexpr uint8_t kErrorDataId = 0x04;     // 22: data block ID wrong
constexpr uint8_t kErrorChecksum = 0x05;   // 23: data checksum wrong
constexpr uint8_t kErrorDecoding = 0x06;   // 24: reads as 23 on the 1541
constexpr uint8_t kErrorHeaderSum = 0x09;  // 27: header checksum wrong
constexpr uint8_t kErrorIdMismatch = 0x0B; // 29: header ID differs
constexpr uint8_t kErrorNoTrack = 0x0F;    // 74: nothing on the track
constexpr uint8_t kNoError = 0x01;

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

constexpr int kTotalSectors = 802; // 42 tracks
} // namespace

// clang-format off
const uint8_t CDiskImage::sectorsPerTrack[44] = {
    0,
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, // 1-17
    19, 19, 19, 19, 19, 19, 19,                                         // 18-24
    18, 18, 18, 18, 18, 18,                                             // 25-30
    17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,                     // 31-42
    0,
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
    return track >= 1 && track <= CDiskImage::kLastTrack && sector >= 0 &&
           sector < CDiskImage::sectorsPerTrack[track];
}

std::streamoff blockOffset(int32_t headerSize, int track, int sector) {
    return headerSize + 256 * std::streamoff(CDiskImage::firstBlockOfTrack[track] + sector);
}

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 5-bit code -> nybble; 0xFF for the 16 codes that are no GCR.
struct GcrDecodeTable {
    uint8_t nybble[32];
    GcrDecodeTable() {
        std::memset(nybble, 0xFF, sizeof nybble);
        for (int n = 0; n < 16; ++n)
            nybble[CDiskImage::gcrCode[n]] = uint8_t(n);
    }
};
const GcrDecodeTable kGcrDecode;

// Appends GCR bytes to a growing track.
struct TrackWriter {
    std::vector<uint8_t>& out;
    void fill(uint8_t value, int count) { out.insert(out.end(), size_t(count), value); }
    void group(const uint8_t in[4]) {
        uint8_t code[5];
        CDiskImage::encodeGcrGroup(in, code);
        out.insert(out.end(), code, code + 5);
    }
};

// Reads a track's bit stream from a bit position on, across its splice.
struct TrackReader {
    const CDiskImage::Track& track;
    uint32_t pos;
    uint8_t byte() {
        uint8_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = uint8_t(value << 1 | track.bit(pos));
            if (++pos == track.bits) pos = 0;
        }
        return value;
    }
    // Decodes n bytes from n / 4 * 5 GCR bytes; false at an invalid code.
    bool decode(uint8_t* out, int n) {
        bool valid = true;
        for (int g = 0; g < n / 4; ++g) {
            uint64_t bits = 0;
            for (int i = 0; i < 5; ++i)
                bits = bits << 8 | byte();
            for (int i = 0; i < 4; ++i) {
                const uint8_t hi = kGcrDecode.nybble[(bits >> (35 - 10 * i)) & 31];
                const uint8_t lo = kGcrDecode.nybble[(bits >> (30 - 10 * i)) & 31];
                if ((hi | lo) & 0xF0) valid = false;
                out[4 * g + i] = uint8_t(hi << 4 | (lo & 15));
            }
        }
        return valid;
    }
};

// Writes bits into a track from a bit position on.
void putBits(CDiskImage::Track& track, uint32_t pos, const uint8_t* bytes, int count) {
    for (int i = 0; i < 8 * count; ++i) {
        const uint8_t mask = uint8_t(0x80 >> (pos & 7));
        if ((bytes[i >> 3] >> (7 - (i & 7))) & 1)
            track.bytes[pos >> 3] |= mask;
        else
            track.bytes[pos >> 3] &= uint8_t(~mask);
        if (++pos == track.bits) pos = 0;
    }
}

// The bit positions just after every sync (ten or more one bits), in the
// order of the track, each found once across the splice.
std::vector<uint32_t> findSyncEnds(const CDiskImage::Track& track) {
    std::vector<uint32_t> ends;
    if (track.bits == 0) return ends;
    uint32_t ones = 0;
    for (uint64_t i = 0; i < 2 * uint64_t(track.bits); ++i) {
        const uint32_t pos = uint32_t(i % track.bits);
        if (track.bit(pos)) {
            if (ones < track.bits) ++ones;
            continue;
        }
        if (ones >= kSyncBits && i >= track.bits) ends.push_back(pos);
        ones = 0;
    }
    std::sort(ends.begin(), ends.end());
    return ends;
}

// One decoded sector of a track: where its data block starts and what it holds.
struct FoundSector {
    bool headerValid = false, dataValid = false;
    uint8_t id1 = 0, id2 = 0;
    uint32_t dataSyncEnd = 0;
    uint8_t data[256] = {};
};

// Finds each sector's header and data block on a track of the DOS format.
void decodeTrack(const CDiskImage::Track& track, int trackNumber, FoundSector* found) {
    const int n = CDiskImage::sectorsPerTrack[trackNumber];
    const std::vector<uint32_t> ends = findSyncEnds(track);
    for (size_t k = 0; k < ends.size(); ++k) {
        uint8_t header[8];
        TrackReader reader{track, ends[k]};
        if (!reader.decode(header, 8) || header[0] != kHeaderBlockId) continue;
        if ((header[1] ^ header[2] ^ header[3] ^ header[4] ^ header[5]) != 0) continue;
        if (header[3] != trackNumber || header[2] >= n) continue;
        FoundSector& sector = found[header[2]];
        // The data sync follows within the header gap.
        if (ends.empty()) continue;
        const uint32_t next = ends[(k + 1) % ends.size()];
        const uint32_t distance = (next + track.bits - ends[k]) % track.bits;
        if (distance == 0 || distance > kDataSyncWindowBits) continue;
        uint8_t block[260];
        TrackReader data{track, next};
        const bool codes = data.decode(block, 260);
        uint8_t sum = 0;
        for (int i = 1; i <= 256; ++i)
            sum ^= block[i];
        if (sector.headerValid && sector.dataValid) continue; // the first copy counts
        sector.headerValid = true;
        sector.id2 = header[4];
        sector.id1 = header[5];
        sector.dataSyncEnd = next;
        sector.dataValid = codes && block[0] == kDataBlockId && sum == block[257];
        std::memcpy(sector.data, block + 1, 256);
    }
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

// One G64 track record as the tables give it.
struct G64Record {
    uint32_t offset = 0, length = 0;
    uint8_t zone = 0;
};

// An image file opened and judged, not yet in the drive.
struct OpenedImage {
    std::fstream file;
    bool readOnly = true;
    CDiskImage::Format format = CDiskImage::Format::d64;
    int32_t headerSize = 0;
    std::streamoff dataEnd = 0;
    bool hasErrorBytes = false;
    // G64: the whole file, its table size and each half-track's record.
    std::vector<uint8_t> contents;
    uint32_t trackCount = 0, maxTrackBytes = 0;
    G64Record records[CDiskImage::kLastHalfTrack + 1];
};

// Header, offset and speed tables, then each record checked against the
// file before any of it is used.
LoadResult judgeG64(const std::string& path, OpenedImage& image) {
    const std::vector<uint8_t>& file = image.contents;
    const uint64_t size = file.size();
    if (size < kG64HeaderSize)
        return LoadResult::refused(path, "bad signature: the G64 header is cut short");
    const uint32_t count = file[9];
    const uint32_t maxBytes = uint32_t(file[10] | file[11] << 8);
    if (kG64HeaderSize + 8 * uint64_t(count) > size)
        return LoadResult::refused(path,
                                   "offsets past the end: the track tables do not fit in the file");
    for (uint32_t i = 0;
         i < count && i + CDiskImage::kFirstHalfTrack <= uint32_t(CDiskImage::kLastHalfTrack);
         ++i) {
        const uint32_t offset = readLe32(&file[kG64HeaderSize + 4 * i]);
        const uint32_t speed = readLe32(&file[kG64HeaderSize + 4 * count + 4 * i]);
        if (offset == 0) continue;
        if (uint64_t(offset) + 2 > size)
            return LoadResult::refused(
                path, "offsets past the end: a track record starts beyond the file");
        const uint32_t length = uint32_t(file[offset] | file[offset + 1] << 8);
        if (length > maxBytes)
            return LoadResult::refused(path, "track longer than its table allows (" +
                                                 std::to_string(length) + " > " +
                                                 std::to_string(maxBytes) + " bytes)");
        if (uint64_t(offset) + 2 + length > size)
            return LoadResult::refused(path, "offsets past the end: a track runs beyond the file");
        uint8_t zone = uint8_t(speed & 3);
        if (speed > 3) {
            // A per-byte speed map: the track plays at its first entry's zone.
            if (uint64_t(speed) + (length + 3) / 4 > size)
                return LoadResult::refused(
                    path, "offsets past the end: a speed map lies beyond the file");
            zone = uint8_t(length != 0 ? file[speed] >> 6 : 0);
        }
        G64Record& record = image.records[i + CDiskImage::kFirstHalfTrack];
        record.offset = offset;
        record.length = length;
        record.zone = zone;
    }
    image.trackCount = count;
    image.maxTrackBytes = maxBytes;
    image.format = CDiskImage::Format::g64;
    return {};
}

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
    char signature[8] = {};
    image.file.seekg(0);
    image.file.read(signature, sizeof signature);
    image.file.clear();
    if (std::memcmp(signature, kG64Signature, sizeof signature) == 0) {
        image.contents.resize(static_cast<size_t>(std::max<std::streamoff>(0, size)));
        image.file.seekg(0);
        image.file.read(reinterpret_cast<char*>(image.contents.data()), size);
        image.file.clear();
        return judgeG64(path, image);
    }
    const bool signed64 = std::memcmp(signature, kImageSignature, sizeof kImageSignature) == 0;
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

CDiskImage::CDiskImage() : driveMemory(driveRam) {
    eject();
}

CDiskImage::~CDiskImage() {
    if (imageFile.is_open()) imageFile.close();
}

uint8_t CDiskImage::zoneOfTrack(int track) {
    return track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0;
}

// One revolution at 300 rpm of the zone's cells: 7 692 / 7 142 / 6 666 / 6 250.
uint32_t CDiskImage::nominalTrackBytes(uint8_t zone) {
    return kRevolutionTicks / (32 * (16 - zone));
}

void CDiskImage::clearSurface() {
    cpu1541.settleElectronics(); // the head has read the old disk up to now
    for (Track& track : tracks)
        track = Track{};
    std::fill(std::begin(g64Offsets), std::end(g64Offsets), 0u);
    reported.assign(kTotalSectors + 2 * (kLastHalfTrack + 1), false);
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
    eject();
    imageFile = std::move(image.file);
    imagePath = path;
    readOnly = image.readOnly;
    format = image.format;
    if (format == Format::g64) {
        for (int halfTrack = kFirstHalfTrack; halfTrack <= kLastHalfTrack; ++halfTrack) {
            const G64Record& record = image.records[halfTrack];
            g64Offsets[halfTrack] = record.offset;
            if (record.length == 0) continue;
            Track& track = tracks[halfTrack];
            const auto first = image.contents.begin() + record.offset + 2;
            track.bytes.assign(first, first + record.length);
            track.bits = 8 * record.length;
            track.zone = record.zone;
        }
        g64TrackCount = image.trackCount;
        g64MaxTrackBytes = image.maxTrackBytes;
    } else {
        headerSize = image.headerSize;
        dataEnd = image.dataEnd;
        hasErrorBytes = image.hasErrorBytes;
        uint8_t bam[256] = {};
        readSector(18, 0, bam);
        diskId1 = bam[0xA2];
        diskId2 = bam[0xA3];
        for (int track = 1; track <= kLastTrack; ++track)
            buildTrackFromImage(track);
    }
    diskChanged = true;
    cpu1541.mechanics.surfaceChanged();
    cpu1541.refreshEvents();
    return {};
}

void CDiskImage::eject() {
    clearSurface();
    if (imageFile.is_open()) imageFile.close();
    imageFile.clear();
    imagePath.clear();
    readOnly = true;
    format = Format::none;
    headerSize = 0;
    dataEnd = 0;
    hasErrorBytes = false;
    g64TrackCount = g64MaxTrackBytes = 0;
    diskChanged = true;
    cpu1541.mechanics.surfaceChanged();
    cpu1541.refreshEvents();
}

void CDiskImage::readSector(int track, int sector, uint8_t* buffer) {
    if (!hasSector(track, sector) || format != Format::d64) return;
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
    if (!hasSector(track, sector) || format != Format::d64 || readOnly) return false;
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

CDiskImage::Track CDiskImage::buildDosTrack(int track, const uint8_t* blocks, const uint8_t* errors,
                                            uint8_t id1, uint8_t id2) {
    const uint8_t zone = zoneOfTrack(track);
    const uint32_t length = nominalTrackBytes(zone);
    const int n = sectorsPerTrack[track];
    Track result;
    result.zone = zone;
    if (errors && std::any_of(errors, errors + n, [](uint8_t e) { return e == kErrorNoTrack; }))
        return result; // unrecorded
    const bool noSync =
        errors && std::any_of(errors, errors + n, [](uint8_t e) { return e == kErrorNoSync; });
    const uint8_t sync = noSync ? kGap : kSync;
    result.bytes.reserve(length);
    TrackWriter out{result.bytes};
    for (int s = 0; s < n; ++s) {
        const uint8_t* block = blocks + 256 * s;
        const uint8_t error = errors ? errors[s] : kNoError;
        const uint8_t headerId2 = error == kErrorIdMismatch ? uint8_t(id2 ^ 0xFF) : id2;
        uint8_t checksum = uint8_t(s ^ track ^ id1 ^ headerId2);
        if (error == kErrorHeaderSum) checksum ^= 0xFF;
        const uint8_t header1[4] = {error == kErrorNoHeader ? uint8_t(0) : kHeaderBlockId, checksum,
                                    uint8_t(s), uint8_t(track)};
        const uint8_t header2[4] = {headerId2, id1, kHeaderFill, kHeaderFill};
        out.fill(sync, kSyncBytes);
        out.group(header1);
        out.group(header2);
        out.fill(kGap, kHeaderGapBytes);
        out.fill(sync, kSyncBytes);
        uint8_t dataSum = 0;
        for (int i = 0; i < 256; ++i)
            dataSum ^= block[i];
        if (error == kErrorChecksum || error == kErrorDecoding) dataSum ^= 0xFF;
        const uint8_t first[4] = {error == kErrorDataId ? uint8_t(0) : kDataBlockId, block[0],
                                  block[1], block[2]};
        out.group(first);
        for (int g = 0; g < 63; ++g)
            out.group(block + 3 + 4 * g);
        const uint8_t last[4] = {block[255], dataSum, 0x00, 0x00};
        out.group(last);
        out.fill(kGap, kGap2[zone]);
    }
    out.fill(kGap, int(length) - int(result.bytes.size())); // the tail gap
    result.bits = 8 * length;
    return result;
}

// Tracks past the end of a D64's data were never recorded.
void CDiskImage::buildTrackFromImage(int track) {
    Track& surfaceTrack = tracks[2 * track];
    surfaceTrack = Track{};
    surfaceTrack.zone = zoneOfTrack(track);
    if (blockOffset(headerSize, track, 0) >= dataEnd) return;
    const int n = sectorsPerTrack[track];
    std::vector<uint8_t> blocks(256 * size_t(n));
    for (int s = 0; s < n; ++s)
        readSector(track, s, blocks.data() + 256 * s);
    uint8_t errors[21];
    bool withErrors = false;
    if (hasErrorBytes) {
        imageFile.clear();
        imageFile.seekg(dataEnd + firstBlockOfTrack[track]);
        imageFile.read(reinterpret_cast<char*>(errors), n);
        withErrors = imageFile.gcount() == n;
        imageFile.clear();
    }
    surfaceTrack =
        buildDosTrack(track, blocks.data(), withErrors ? errors : nullptr, diskId1, diskId2);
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

void CDiskImage::reportOnce(int track, int sector, const char* what) {
    const size_t index =
        sector >= 0 ? size_t(firstBlockOfTrack[track] + sector) : size_t(kTotalSectors + track);
    if (index >= reported.size() || reported[index]) return;
    reported[index] = true;
    if (sector >= 0)
        hostDiagnostic("Track %d sector %d %s\n", track, sector, what);
    else
        hostDiagnostic("Half-track %d %s\n", track, what);
}

// Sectors whose header and data decode replace their blocks; the others
// keep the file's bytes and are named once. The header IDs are not held
// against the BAM's: a reformat writes its new ID on every track before it
// writes the BAM.
void CDiskImage::writeBackD64Track(int track) {
    FoundSector found[21];
    decodeTrack(tracks[2 * track], track, found);
    for (int s = 0; s < sectorsPerTrack[track]; ++s) {
        const FoundSector& sector = found[s];
        if (!sector.headerValid || !sector.dataValid) {
            reportOnce(track, s, "does not decode: the image keeps its block");
            continue;
        }
        uint8_t old[256];
        readSector(track, s, old);
        if (std::memcmp(old, sector.data, 256) != 0 || blockOffset(headerSize, track, s) >= dataEnd)
            writeSector(track, s, sector.data);
    }
}

bool CDiskImage::saveG64Track(int halfTrack) {
    const Track& track = tracks[halfTrack];
    const uint32_t index = uint32_t(halfTrack - kFirstHalfTrack);
    const uint32_t length = track.bits / 8;
    if (readOnly || index >= g64TrackCount || length > g64MaxTrackBytes) return false;
    imageFile.clear();
    uint32_t offset = g64Offsets[halfTrack];
    if (offset == 0) {
        // A half-track recorded for the first time gets a record at the end.
        imageFile.seekp(0, std::ios::end);
        offset = uint32_t(imageFile.tellp());
        std::vector<uint8_t> blank(2 + size_t(g64MaxTrackBytes), 0);
        imageFile.write(reinterpret_cast<const char*>(blank.data()), std::streamsize(blank.size()));
        const uint8_t entry[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16),
                                  uint8_t(offset >> 24)};
        imageFile.seekp(kG64HeaderSize + 4 * index);
        imageFile.write(reinterpret_cast<const char*>(entry), 4);
        g64Offsets[halfTrack] = offset;
    }
    const uint8_t speed[4] = {track.zone, 0, 0, 0};
    imageFile.seekp(kG64HeaderSize + 4 * g64TrackCount + 4 * index);
    imageFile.write(reinterpret_cast<const char*>(speed), 4);
    const uint8_t lengthBytes[2] = {uint8_t(length), uint8_t(length >> 8)};
    imageFile.seekp(offset);
    imageFile.write(reinterpret_cast<const char*>(lengthBytes), 2);
    imageFile.write(reinterpret_cast<const char*>(track.bytes.data()), length);
    imageFile.flush();
    const bool written = imageFile.good();
    imageFile.clear();
    return written;
}

void CDiskImage::trackWritten(int halfTrack) {
    if (!writable() || halfTrack < kFirstHalfTrack || halfTrack > kLastHalfTrack) return;
    if (format == Format::g64) {
        if (!saveG64Track(halfTrack)) reportOnce(halfTrack, -1, "could not be saved in the G64");
        return;
    }
    if (halfTrack & 1) {
        reportOnce(halfTrack, -1, "was written: a D64 has no half-tracks, the image keeps none");
        return;
    }
    writeBackD64Track(halfTrack / 2);
}

// ---- firmware traps ----

// The block's data block on the surface gets the new bytes at its own bit
// position; the header and the rest of the track stay as they are.
bool CDiskImage::rewriteDataBlock(int track, int sector, const uint8_t* data) {
    Track& surfaceTrack = tracks[2 * track];
    FoundSector found[21];
    decodeTrack(surfaceTrack, track, found);
    if (!found[sector].headerValid) return false;
    std::vector<uint8_t> gcr;
    TrackWriter out{gcr};
    uint8_t sum = 0;
    for (int i = 0; i < 256; ++i)
        sum ^= data[i];
    const uint8_t first[4] = {kDataBlockId, data[0], data[1], data[2]};
    out.group(first);
    for (int g = 0; g < 63; ++g)
        out.group(data + 3 + 4 * g);
    const uint8_t last[4] = {data[255], sum, 0x00, 0x00};
    out.group(last);
    putBits(surfaceTrack, found[sector].dataSyncEnd, gcr.data(), kDataGcrBytes);
    return true;
}

void CDiskImage::writeBackSector() {
    const uint16_t buffer =
        uint16_t(driveMemory[kBufferPointer] | driveMemory[kBufferPointer + 1] << 8);
    if (buffer > kMaxBufferAddress) return;
    const int track = driveMemory[kJobTrack];
    const int sector = driveMemory[kJobSector];
    if (!hasSector(track, sector) || !writable()) return;
    if (format == Format::g64) {
        if (rewriteDataBlock(track, sector, driveMemory + buffer))
            saveG64Track(2 * track);
        else
            reportOnce(track, sector, "has no header on the disk: the block was not written");
        return;
    }
    // Re-encode even when the file refused the block, so the surface always
    // shows what the file holds.
    writeSector(track, sector, driveMemory + buffer);
    if (!rewriteDataBlock(track, sector, driveMemory + buffer)) buildTrackFromImage(track);
    cpu1541.mechanics.surfaceChanged();
    cpu1541.refreshEvents();
}

void CDiskImage::formatTrack() {
    const uint8_t n = driveMemory[kIdIndex];
    diskId1 = driveMemory[kIdBase + n];
    diskId2 = driveMemory[kIdBase + 1 + n];
    const int track = driveMemory[kFormatTrack];
    if (track < 1 || track > kLastTrack || !writable()) return;
    std::vector<uint8_t> blocks(256 * size_t(sectorsPerTrack[track]), kFormatFill);
    for (int sector = 0; sector < sectorsPerTrack[track]; ++sector)
        blocks[256 * size_t(sector)] = kFormatFirstByte;
    if (format == Format::g64) {
        tracks[2 * track] = buildDosTrack(track, blocks.data(), nullptr, diskId1, diskId2);
        cpu1541.mechanics.surfaceChanged();
        cpu1541.refreshEvents();
        cpu1541.refreshEvents();
        if (!saveG64Track(2 * track)) reportOnce(2 * track, -1, "could not be saved in the G64");
        return;
    }
    for (int sector = 0; sector < sectorsPerTrack[track]; ++sector)
        writeSector(track, sector, blocks.data() + 256 * size_t(sector));
    buildTrackFromImage(track);
    cpu1541.mechanics.surfaceChanged();
    cpu1541.refreshEvents();
}

// ---- machine states ----

namespace {
// The longest track any image can hold: a G64 record's length is 16 bits.
constexpr size_t kMaxStateTrackBytes = 0xFFFF;

uint64_t fileSizeOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? std::streamoff(file.tellg()) : std::streamoff(-1);
    return size < 0 ? 0 : uint64_t(size);
}
} // namespace

void CDiskImage::stateFields(StateArchive& ar) {
    ar.text(imagePath, 4096);
    uint64_t fileSize = ar.saving() && format != Format::none ? fileSizeOf(imagePath) : 0;
    ar(fileSize);
    ar.bounded(format, Format::g64);
    ar(readOnly);
    ar(diskChanged);
    ar.bounded(headerSize, int32_t(64));
    ar(diskId1);
    ar(diskId2);
    int64_t end = int64_t(dataEnd);
    ar(end);
    ar(hasErrorBytes);
    ar(g64Offsets);
    ar(g64TrackCount);
    ar(g64MaxTrackBytes);
    for (Track& track : tracks) {
        uint32_t bits = track.bits;
        ar(bits);
        ar.bounded(track.zone, uint8_t(3));
        const size_t bytes = ar.blob(track.bytes, kMaxStateTrackBytes);
        // A cell the head would look for past the recorded bytes.
        if (!ar.saving() && bits > 8 * bytes) ar.fail("a track longer than its bytes");
        if (ar.loading()) track.bits = bits;
    }
    if (!ar.loading() || ar.failed()) return;
    if (headerSize < 0 || end < 0) {
        headerSize = 0; // only reachable through bounded fields above
        end = 0;
    }
    dataEnd = std::streamoff(end);
    reported.assign(reported.size(), false);
    if (imageFile.is_open()) imageFile.close();
    imageFile.clear();
    if (format == Format::none) return;
    // The write-back goes only into the same file as it was.
    if (!readOnly && fileSizeOf(imagePath) == fileSize)
        imageFile.open(imagePath, std::ios::in | std::ios::out | std::ios::binary);
    if (!imageFile.is_open()) {
        imageFile.clear();
        if (!readOnly)
            hostDiagnostic("%s: not the file of the saved state; the disk is write-protected\n",
                           imagePath.c_str());
        readOnly = true;
        imageFile.open(imagePath, std::ios::in | std::ios::binary);
    }
}
