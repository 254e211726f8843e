// CDiskImage: the D64 image, its GCR track store and the drive head.
//
// The image is turned into the drive's bit stream once, at mount: every
// sector of tracks 1-42 becomes 354 GCR bytes (header sync, header, gap,
// data sync, data block, gap) in a fixed slot of the track store. The head
// only copies bytes out of that store. Blocks the firmware writes arrive
// whole through traps and go straight into the file.
#pragma once
#include "core/loadresult.h"

#include <cstdint>
#include <fstream>
#include <string>

class CDiskImage {
  public:
    static constexpr int kTracks = 43;          // slots 1-43; track 43 has no sectors
    static constexpr int kSectorBytes = 354;    // one sector's GCR stream
    static constexpr int kTrackSlot = 21 * 354; // 7 434 bytes
    static constexpr int kStoreSize = kTracks * kTrackSlot;
    static constexpr uint8_t kGap = 0x55;
    static constexpr uint8_t kSync = 0xFF;

    static const uint8_t sectorsPerTrack[44];
    static const uint16_t firstBlockOfTrack[43];
    static const uint8_t gcrCode[16];

    CDiskImage();
    ~CDiskImage();
    CDiskImage(const CDiskImage&) = delete;
    CDiskImage& operator=(const CDiskImage&) = delete;

    // Mounts an image (emulation thread stopped): a file of one of the D64
    // sizes (35, 40 or 42 tracks, with or without error bytes, after an
    // optional signed 64-byte header). Refused, the disk in the drive stays;
    // an empty path ejects it. The head stays where it is.
    LoadResult mount(const std::string& path);
    // The same judgement without touching the drive.
    static LoadResult check(const std::string& path);
    void eject(); // the empty surface: all gap, no sync
    // Blocks are addressed by track 1-43 and sector; out-of-range ones are
    // neither read nor written.
    void readSector(int track, int sector, uint8_t* buffer);
    // False for an out-of-range block and for a write the file refused
    // (read-only image, disk full): the file then keeps its old contents.
    bool writeSector(int track, int sector, const uint8_t* data);
    void encodeSector(int track, int sector);
    void encodeAllTracks();
    static void encodeGcrGroup(const uint8_t in[4], uint8_t out[5]);

    // Head and stepper, used by the drive's VIA 2.
    void stepOut();
    void stepIn();
    bool atSync();
    uint8_t readHeadByte();
    uint8_t writeProtectSense();

    // Firmware traps 1 (write a block) and 2 (format a track).
    void writeBackSector();
    void formatTrack();

    uint8_t* driveMemory;
    std::fstream imageFile;
    int32_t headerSize = 0;
    uint8_t diskId1 = 0, diskId2 = 0;
    uint8_t* trackStore;
    uint8_t* headPos;
    uint8_t* trackStart;
    uint8_t* trackEnd;
    int32_t halfTrack = 2;
    bool readOnly = true;
    bool diskChanged = true;

  private:
    // End of the block data in the file: error bytes after the last block
    // are no data, and the drive never writes over them.
    std::streamoff dataEnd = 0;
    bool hasErrorBytes = false;

    void setTrackPointers();
    void advanceHead();
};

extern CDiskImage diskImage;
