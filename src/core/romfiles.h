// The four ROM image files read from the current directory.
#pragma once
#include <cstdint>
#include <string>

struct RomFile {
    const char* name;
    uint8_t** block;
    uint32_t size;
};

constexpr int kRomFileCount = 4;
extern const RomFile romFiles[kRomFileCount]; // in load order: KERNAL, char, BASIC, drive
extern bool romFileFound[kRomFileCount];      // set by the last loadRoms

// Directory the images are read from (default "."); the runner's --rom-dir.
void setRomDirectory(const std::string& dir);
