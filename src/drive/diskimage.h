// CDiskImage: the disk in the drive — its image file (D64 or G64) and its
// surface, one GCR bit stream per half-track as the head meets it.
//
// A D64 becomes tracks of the DOS's own layout at mount (syncs of 40 one
// bits, the header gap, gap 2 and the tail of a 300 rpm revolution; error
// bytes become the matching defect). A G64 carries its tracks as they are.
// Every track spans one revolution. What the drive writes lands on the
// surface; when a write ends, a D64 takes the sectors that decode cleanly,
// a G64 the whole track, each flushed at once.
#pragma once
#include "core/loadresult.h"

#include <cstdint>
#include <fstream>

class StateArchive;
#include <string>
#include <vector>

class CDiskImage {
  public:
    static constexpr int kFirstHalfTrack = 2; // track 1.0, the outer stop
    static constexpr int kLastHalfTrack = 85; // track 42.5
    static constexpr int kLastTrack = 42;
    static constexpr uint32_t kRevolutionTicks = 3200000; // 200 ms of 16 MHz ticks
    static constexpr uint8_t kGap = 0x55;
    static constexpr uint8_t kSync = 0xFF;

    static const uint8_t sectorsPerTrack[44];
    static const uint16_t firstBlockOfTrack[43];
    static const uint8_t gcrCode[16];

    enum class Format : uint8_t { none, d64, g64 };

    // One half-track of the surface: bits cells spread evenly over a
    // revolution, MSB first; no bits is an unrecorded half-track.
    struct Track {
        std::vector<uint8_t> bytes;
        uint32_t bits = 0;
        uint8_t zone = 0; // the density it was recorded with
        bool bit(uint32_t i) const { return (bytes[i >> 3] >> (7 - (i & 7))) & 1; }
    };

    CDiskImage();
    ~CDiskImage();
    CDiskImage(const CDiskImage&) = delete;
    CDiskImage& operator=(const CDiskImage&) = delete;

    // Mounts an image (emulation thread stopped): a file of one of the D64
    // sizes (35, 40 or 42 tracks, with or without error bytes, after an
    // optional signed 64-byte header) or a well-formed G64. Refused, the
    // disk in the drive stays; an empty path ejects it. The head stays where
    // it is.
    LoadResult mount(const std::string& path);
    // The same judgement without touching the drive.
    static LoadResult check(const std::string& path);
    void eject(); // nothing recorded under the head
    // Blocks are addressed by track 1-42 and sector; out-of-range ones are
    // neither read nor written.
    void readSector(int track, int sector, uint8_t* buffer);
    // False for an out-of-range block and for a write the file refused
    // (read-only image, disk full, a G64): the file then keeps its old contents.
    bool writeSector(int track, int sector, const uint8_t* data);
    static void encodeGcrGroup(const uint8_t in[4], uint8_t out[5]);
    static uint8_t zoneOfTrack(int track);
    static uint32_t nominalTrackBytes(uint8_t zone);
    // The DOS layout of one track from its blocks (n × 256 bytes) and, when
    // given, its error bytes.
    static Track buildDosTrack(int track, const uint8_t* blocks, const uint8_t* errors, uint8_t id1,
                               uint8_t id2);

    Track& surface(int halfTrack) { return tracks[halfTrack]; }
    bool writable() const { return format != Format::none && !readOnly; }
    uint8_t writeProtectSense();
    // The drive has changed the half-track's cells; the image takes them.
    void trackWritten(int halfTrack);

    // Firmware traps 1 (write a block) and 2 (format a track).
    void writeBackSector();
    void formatTrack();

    // The disk in a machine state: the surface as it is, the image's
    // layout and its file's path; after a load the file is opened again
    // for the write-back when it is still the same size, else the disk
    // reads as write-protected.
    void stateFields(StateArchive& ar);

    uint8_t* driveMemory;
    std::fstream imageFile;
    std::string imagePath; // the mounted file; empty without a disk
    int32_t headerSize = 0;
    uint8_t diskId1 = 0, diskId2 = 0;
    bool readOnly = true;
    bool diskChanged = true;
    Format format = Format::none;

  private:
    // End of the block data in a D64: error bytes after the last block are
    // no data, and the drive never writes over them.
    std::streamoff dataEnd = 0;
    bool hasErrorBytes = false;
    Track tracks[kLastHalfTrack + 1];
    // G64: each half-track's record offset, the table's record size.
    uint32_t g64Offsets[kLastHalfTrack + 1] = {};
    uint32_t g64TrackCount = 0;
    uint32_t g64MaxTrackBytes = 0;
    std::vector<bool> reported; // sectors already named as undecodable

    void clearSurface();
    void buildTrackFromImage(int track);
    void writeBackD64Track(int track);
    bool saveG64Track(int halfTrack);
    void reportOnce(int track, int sector, const char* what);
    bool rewriteDataBlock(int track, int sector, const uint8_t* data);
};

extern CDiskImage diskImage;
