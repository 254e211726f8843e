/*
 * Turns PRG, P00 and T64 files into a ProgramImage and puts such an image into C64 RAM. read picks
 * a helper by format: one for files with a load address before the body, one for the T64 directory
 * entry. place then copies the bytes, sets the zero-page end pointers and records loadAddress,
 * from which autostart chooses between RUN and SYS. Because reading and placing are separate, a
 * caller can judge a file first and hold the emulation just for place.
 */
#include "loader/loader.h"

#include "core/memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {
constexpr uint32_t kP00HeaderSize = 26;
constexpr uint32_t kT64EntryStart = 66; // start address of the first file
constexpr uint32_t kT64EntryEnd = 74;   // one past its data position field
// The byte at $FFFF is never loaded: a program is cut at $FFFE.
constexpr uint32_t kLastLoadable = 0xFFFF;

// Zero-page pointers a completed LOAD leaves at the program's end.
constexpr uint16_t kEndPointers[] = {0x002D, 0x002F, 0x0031, 0x00AE};

// Low byte first: an end of $1234 puts $34 at $002D and $12 at $002E, and likewise for the other
// three pairs.
void setEndPointers(uint16_t end) {
    for (uint16_t p : kEndPointers) {
        c64Ram[p] = uint8_t(end);
        c64Ram[p + 1] = uint8_t(end >> 8);
    }
}

uint16_t word(const uint8_t* b) {
    return uint16_t(b[0] | b[1] << 8);
}

// Up to count bytes from the file's position on.
std::vector<uint8_t> readBytes(std::ifstream& file, uint32_t count) {
    // Sized for the full request, then trimmed to what arrived, so a short file gives a shorter
    // vector and no error here.
    std::vector<uint8_t> bytes(count);
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    bytes.resize(size_t(std::max<std::streamsize>(0, file.gcount())));
    return bytes;
}

std::string hexAddress(uint16_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", unsigned(address));
    return text;
}

// A PRG body after skipping header bytes: load address, then program bytes.
LoadResult readWithHeader(const std::string& path, std::ifstream& file, uint32_t headerSize,
                          const char* shortText, ProgramImage& image) {
    // Seeking past the end of a short file is caught by the two-byte read that follows.
    file.seekg(headerSize);
    uint8_t address[2];
    if (!file.read(reinterpret_cast<char*>(address), 2))
        return LoadResult::refused(path, shortText);
    image.start = word(address);
    // Start $0801 allows $F7FE bytes, the last at $FFFE; start $FFFF allows none. So the end
    // computed below is at most $FFFF and cannot wrap.
    image.bytes = readBytes(file, kLastLoadable - image.start);
    image.end = uint16_t(image.start + image.bytes.size());
    return {};
}

LoadResult readT64(const std::string& path, std::ifstream& file, ProgramImage& image) {
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    uint8_t entry[kT64EntryEnd - kT64EntryStart];
    file.seekg(kT64EntryStart);
    if (size < std::streamoff(kT64EntryEnd) ||
        !file.read(reinterpret_cast<char*>(entry), sizeof entry))
        return LoadResult::refused(path, "a T64 needs at least its first directory entry (" +
                                             std::to_string(kT64EntryEnd) + " bytes)");
    // entry begins at file offset 66, so these words lie at offsets 66, 68 and 72. An end equal to
    // the start passes and gives an empty program.
    const uint16_t start = word(entry + 0);
    const uint16_t end = word(entry + 2);
    const uint16_t dataPos = word(entry + 6); // only the low 16 bits of the position
    if (end < start)
        return LoadResult::refused(path, "the T64's first entry ends (" + hexAddress(end) +
                                             ") before it starts (" + hexAddress(start) + ")");
    if (dataPos >= size)
        return LoadResult::refused(path, "the T64's first entry points beyond the end of the file");
    file.seekg(dataPos);
    // end <= $FFFF, so the copy stays below $FFFF whatever the file holds.
    image.start = start;
    // Taken from the directory entry, even when the file holds fewer bytes; readWithHeader counts
    // the bytes it got instead.
    image.end = end;
    image.bytes = readBytes(file, uint32_t(end - start));
    return {};
}
} // namespace

LoadResult CProgramLoader::read(const std::string& path, ProgramFormat format,
                                ProgramImage& image) const {
    if (LoadResult check = checkFileToRead(path); !check) return check;
    std::ifstream file(path, std::ios::binary);
    if (!file) return openFailure(path);
    // Filled in place of the caller's image, which is assigned only on success.
    ProgramImage found;
    LoadResult result;
    switch (format) {
    case ProgramFormat::prg:
        result = readWithHeader(path, file, 0, "a PRG needs at least a 2-byte load address", found);
        break;
    case ProgramFormat::p00:
        result = readWithHeader(path, file, kP00HeaderSize,
                                "a P00 needs its 26-byte header and a 2-byte load address", found);
        break;
    case ProgramFormat::t64: result = readT64(path, file, found); break;
    }
    // A body cut short sets the stream's eof and fail bits but not bad, so this refuses real read
    // errors alone.
    if (result && file.bad()) result = LoadResult::refused(path, "cannot be read");
    if (result) image = std::move(found);
    return result;
}

// The copy has no bounds check: it relies on the limit read keeps, that start plus size stays
// within $FFFF. The pointers come after it, because a program loaded over $002D-$00AF would
// otherwise overwrite them.
void CProgramLoader::place(const ProgramImage& image) {
    std::copy(image.bytes.begin(), image.bytes.end(), c64Ram + image.start);
    setEndPointers(image.end);
    loadAddress = image.start;
}

// After a refusal RAM and loadAddress still belong to the previous program.
LoadResult CProgramLoader::load(const std::string& path, ProgramFormat format) {
    ProgramImage image;
    LoadResult result = read(path, format, image);
    if (result) place(image);
    return result;
}

LoadResult CProgramLoader::loadPrg(const std::string& path) {
    return load(path, ProgramFormat::prg);
}

LoadResult CProgramLoader::loadP00(const std::string& path) {
    return load(path, ProgramFormat::p00);
}

LoadResult CProgramLoader::loadT64(const std::string& path) {
    return load(path, ProgramFormat::t64);
}
