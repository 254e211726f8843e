// Built-in stand-ins for the four ROM images, used for every image whose
// file is missing so that the machine still boots into a screen of ours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StandInImage {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

constexpr size_t kStandInCharSize = 4096;

// The stand-in for the image read from the file `romName` ("Kernal.rom",
// "Basic.rom", "Char.rom", "C1541.rom"); empty for any other name.
StandInImage standInImage(const std::string& romName);

// Our own font at the screen-code positions of both character sets.
const uint8_t* standInCharGenerator();

// The KERNAL and BASIC stand-ins show the names of the missing files from a
// slot in their own image, since the machine reset fills all of RAM.
constexpr size_t kKernalNamesOffset = 0x0000; // $E000
constexpr size_t kBasicNamesOffset = 0x0004;  // $A004
constexpr size_t kNamesSlotSize = 40;
// After the names, the KERNAL stand-in shows the folder they were looked for in.
constexpr size_t kKernalFolderOffset = 0x0028; // $E028

// Writes `names` upper-case, separated by blanks and ended by a zero byte,
// into the slot at `offset` of `image`; names that do not fit are left out.
void writeMissingRomNames(uint8_t* image, size_t offset, const std::vector<std::string>& names);

// The folder's full name for that slot: upper-case, and when it is longer
// than the slot's 39 characters, "..." and its end.
std::string romFolderSlotText(const std::string& folder);

// Replaces every image whose file the loader did not find by its stand-in
// and writes the list of missing names into the KERNAL and BASIC stand-ins.
// Images read from a file stay exactly as read.
void installStandIns();
