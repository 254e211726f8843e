#include "loader/loader.h"

#include "core/memory.h"
#include "core/pathfacts.h"

#include <fstream>

namespace {
constexpr uint32_t kP00HeaderSize = 26;
constexpr uint32_t kT64EntryStart = 66; // start address of the first file
constexpr uint32_t kT64EntryEnd = 74;   // one past its data position field
// The byte at $FFFF is never loaded: a program is cut at $FFFE.
constexpr uint32_t kLastLoadable = 0xFFFF;

// Zero-page pointers a completed LOAD leaves at the program's end.
constexpr uint16_t kEndPointers[] = {0x002D, 0x002F, 0x0031, 0x00AE};

void setEndPointers(uint16_t end) {
    for (uint16_t p : kEndPointers) {
        c64Ram[p] = uint8_t(end);
        c64Ram[p + 1] = uint8_t(end >> 8);
    }
}

uint16_t word(const uint8_t* b) {
    return uint16_t(b[0] | b[1] << 8);
}

// Reads up to count bytes into RAM from address on; returns the number read.
uint32_t readIntoRam(std::ifstream& file, uint16_t address, uint32_t count) {
    file.read(reinterpret_cast<char*>(c64Ram + address), std::streamsize(count));
    return uint32_t(file.gcount());
}

// A PRG body after skipping header bytes: load address, then program bytes.
bool loadWithHeader(const std::string& path, uint32_t headerSize, uint16_t& loadAddress) {
    if (inspectPath(path).notAFile) return false; // a FIFO would block the open
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(headerSize);
    uint8_t address[2];
    if (!file.read(reinterpret_cast<char*>(address), 2)) return false;
    const uint16_t start = word(address);
    const uint32_t read = readIntoRam(file, start, kLastLoadable - start);
    setEndPointers(uint16_t(start + read));
    loadAddress = start;
    return true;
}
} // namespace

bool CProgramLoader::loadPrg(const std::string& path) {
    return loadWithHeader(path, 0, loadAddress);
}

bool CProgramLoader::loadP00(const std::string& path) {
    return loadWithHeader(path, kP00HeaderSize, loadAddress);
}

bool CProgramLoader::loadT64(const std::string& path) {
    if (inspectPath(path).notAFile) return false; // a FIFO would block the open
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    uint8_t entry[kT64EntryEnd - kT64EntryStart];
    file.seekg(kT64EntryStart);
    if (size < std::streamoff(kT64EntryEnd) ||
        !file.read(reinterpret_cast<char*>(entry), sizeof entry))
        return false;
    const uint16_t start = word(entry + 0);
    const uint16_t end = word(entry + 2);
    const uint16_t dataPos = word(entry + 6); // only the low 16 bits of the position
    if (end < start || dataPos >= size) return false;
    file.seekg(dataPos);
    // end <= $FFFF, so the copy stays below $FFFF whatever the file holds.
    readIntoRam(file, start, uint32_t(end - start));
    setEndPointers(end);
    loadAddress = start;
    return true;
}
