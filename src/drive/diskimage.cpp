#include "drive/diskimage.h"

// Placeholder until the disk image lands.
bool CDiskImage::mount(const std::string&) { return false; }
void CDiskImage::stepOut() {}
void CDiskImage::stepIn() {}
bool CDiskImage::atSync() { return false; }
uint8_t CDiskImage::readHeadByte() { return 0; }
uint8_t CDiskImage::writeProtectSense() { return 0x10; }
void CDiskImage::writeBackSector() {}
void CDiskImage::formatTrack() {}
