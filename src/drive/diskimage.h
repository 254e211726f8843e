// CDiskImage: the D64 image, its GCR track store and the drive head.
#pragma once
#include <cstdint>
#include <string>

class CDiskImage {
public:
    bool mount(const std::string& path);

    // Head and stepper, used by the drive's VIA 2.
    void stepOut();
    void stepIn();
    bool atSync();
    uint8_t readHeadByte();
    uint8_t writeProtectSense();

    // Firmware traps 1 and 2.
    void writeBackSector();
    void formatTrack();
};

extern CDiskImage diskImage;
