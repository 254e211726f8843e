// ROM image loading from the current directory and the drive ROM patches
// that hook the firmware's idle loop, block write and track format.
#include "core/machine.h"
#include "core/memory.h"
#include "core/romfiles.h"
#include "core/standin.h"
#include "host/frontend.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {
struct RomPatch {
    uint16_t offset;
    uint8_t length;
    uint8_t bytes[5];
};

// Offsets into the 16 KB image; the drive sees offset n at $C000 + n.
constexpr RomPatch driveRomPatches[] = {
    {0x2AE4, 2, {0xEA, 0xEA}},                   // two NOPs
    {0x2AE8, 2, {0xEA, 0xEA}},                   // two NOPs
    {0x2C9B, 2, {0xF2, 0x00}},                   // trap 0: idle test
    {0x3594, 5, {0x20, 0xF2, 0xF5, 0xF2, 0x01}}, // JSR $F5F2, trap 1: write back a block
    {0x3B0C, 2, {0xF2, 0x02}},                   // trap 2: format a track
};

std::filesystem::path romDirectory = ".";

// The exact name first; on a case-sensitive file system a name that differs
// only in case is taken too.
std::filesystem::path findRomFile(const char* name) {
    std::error_code ec;
    std::filesystem::path exact = romDirectory / name;
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& entry : std::filesystem::directory_iterator(romDirectory, ec)) {
        std::string candidate = entry.path().filename().string();
        for (char& c : candidate)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (candidate == lower && entry.is_regular_file(ec)) return entry.path();
    }
    return {};
}

// Reads up to size bytes into the start of block; false when the file is absent.
bool readRomFile(const char* name, uint8_t* block, uint32_t size) {
    std::filesystem::path path = findRomFile(name);
    if (path.empty()) return false;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file) return false;
    std::fread(block, 1, size, file);
    std::fclose(file);
    return true;
}
} // namespace

const RomFile romFiles[kRomFileCount] = {
    {"Kernal.rom", &kernalRom, kKernalSize},
    {"Char.rom", &charRom, kCharSize},
    {"Basic.rom", &basicRom, kBasicSize},
    {"C1541.rom", &driveRom, kDriveRomSize},
};

bool romFileFound[kRomFileCount] = {};

std::vector<std::string> replacedRomNames() {
    std::vector<std::string> names;
    for (int i = 0; i < kRomFileCount; ++i)
        if (!romFileFound[i]) names.push_back(romFiles[i].name);
    return names;
}

void setRomDirectory(const std::string& dir) {
    romDirectory = dir.empty() ? "." : dir;
}

std::string romDirectoryName() {
    return romDirectory.string();
}

void CEmuApp::loadRoms() {
    for (int i = 0; i < kRomFileCount; ++i) {
        std::memset(*romFiles[i].block, 0, romFiles[i].size); // a short file leaves zeros
        romFileFound[i] = readRomFile(romFiles[i].name, *romFiles[i].block, romFiles[i].size);
    }
    installStandIns(); // only the images whose file is missing
    std::memset(driveRam, 0x00, kDriveRamSize);
    for (const RomPatch& patch : driveRomPatches)
        std::memcpy(driveRom + patch.offset, patch.bytes, patch.length);
    selectJoystickPort(2); // where most games read their joystick
}

// Port 1 or 2 as the C64's control ports are labelled; any other number is 2.
void CEmuApp::selectJoystickPort(int port) {
    joystickTarget.store(port == 1 ? &joystickPort1 : &joystickPort2, std::memory_order_relaxed);
    frontend::setMenuCheck(ID_JOY_PORT1, port == 1);
    frontend::setMenuCheck(ID_JOY_PORT2, port != 1);
}
