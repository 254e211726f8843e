// The four ROM image files, read from the ROM folder (the current directory
// unless set).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RomFile {
    const char* name;
    uint8_t** block;
    uint32_t size;
};

constexpr int kRomFileCount = 4;
extern const RomFile romFiles[kRomFileCount]; // in load order: KERNAL, char, BASIC, drive
extern bool romFileFound[kRomFileCount];      // set by the last loadRoms

// File names of the images the last loadRoms replaced by built-in stand-ins.
std::vector<std::string> replacedRomNames();

// Directory the images are read from (default "."); the runner's --rom-dir.
void setRomDirectory(const std::string& dir);
std::string romDirectoryName(); // as set
