// Access to the embedded stand-in images and their installation by the
// ROM loader.
#include "core/standin.h"
#include "core/memory.h"
#include "core/romfiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

// Assembled from src/roms and embedded at build time.
extern const unsigned char standInKernalImage[];
extern const std::size_t standInKernalImageSize;
extern const unsigned char standInBasicImage[];
extern const std::size_t standInBasicImageSize;
extern const unsigned char standInDriveImage[];
extern const std::size_t standInDriveImageSize;

// The spelling must match romFiles exactly, case included. installStandIns uses the result without
// testing it, so a new entry there needs a line here.
StandInImage standInImage(const std::string& romName) {
    if (romName == "Kernal.rom") return {standInKernalImage, standInKernalImageSize};
    if (romName == "Basic.rom") return {standInBasicImage, standInBasicImageSize};
    if (romName == "Char.rom") return {standInCharGenerator(), kStandInCharSize};
    if (romName == "C1541.rom") return {standInDriveImage, standInDriveImageSize};
    return {};
}

// Writes the names in capitals with single spaces between them: Char.rom and Basic.rom become
// CHAR.ROM BASIC.ROM, 18 bytes. A name that does not fit is left out whole, and a shorter one
// after it may still go in.
void writeMissingRomNames(uint8_t* image, size_t offset, const std::vector<std::string>& names) {
    uint8_t* slot = image + offset;
    std::memset(slot, 0, kNamesSlotSize);
    size_t used = 0;
    for (const std::string& name : names) {
        const size_t gap = used == 0 ? 0 : 1;
        if (used + gap + name.size() >= kNamesSlotSize) continue; // keep the ending zero
        if (gap) slot[used++] = ' ';
        for (char c : name)
            slot[used++] = uint8_t(std::toupper(static_cast<unsigned char>(c)));
    }
}

std::string romFolderSlotText(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(folder, ec);
    std::string text = (ec ? std::filesystem::path(folder) : full.lexically_normal()).string();
    // Normalising "." leaves a separator at the end, which is dropped here; a lone "/" stays.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    constexpr size_t kRoom = kNamesSlotSize - 1; // the ending zero
    // Keeps the end of a long path, the part that tells folders apart; the three dots and the tail
    // together fill kRoom exactly.
    if (text.size() > kRoom) text = "..." + text.substr(text.size() - (kRoom - 3));
    return text;
}

// loadRoms must have set romFileFound for all images first. The names go in during a second pass,
// because copying an image would overwrite its slots.
void installStandIns() {
    for (int i = 0; i < kRomFileCount; ++i) {
        if (romFileFound[i]) continue;
        const StandInImage standIn = standInImage(romFiles[i].name);
        uint8_t* block = *romFiles[i].block;
        std::memset(block, 0, romFiles[i].size);
        // A longer image is cut to the block, a shorter one leaves zeros behind it.
        std::memcpy(block, standIn.bytes, std::min<size_t>(standIn.size, romFiles[i].size));
    }
    const std::vector<std::string> missing = replacedRomNames();
    for (int i = 0; i < kRomFileCount; ++i) {
        if (romFileFound[i]) continue;
        if (romFiles[i].block == &kernalRom) {
            writeMissingRomNames(kernalRom, kKernalNamesOffset, missing);
            std::memset(kernalRom + kKernalFolderOffset, 0, kNamesSlotSize);
            const std::string folder = romFolderSlotText(romDirectoryName());
            std::memcpy(kernalRom + kKernalFolderOffset, folder.data(), folder.size());
        }
        if (romFiles[i].block == &basicRom)
            writeMissingRomNames(basicRom, kBasicNamesOffset, missing);
    }
}
