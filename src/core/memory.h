// Memory blocks shared by the chips; allocated by the CEmuApp constructor.
#pragma once
#include <cstdint>

extern uint8_t* c64Ram;    // 65 536 bytes
extern uint8_t* colorRam;  // 1 024 bytes, full bytes stored
extern uint8_t* kernalRom; // 8 192
extern uint8_t* basicRom;  // 8 192
extern uint8_t* charRom;   // 4 096
extern uint8_t* driveRom;  // 16 384
extern uint8_t* driveRam;  // 2 048

constexpr uint32_t kC64RamSize = 65536;
constexpr uint32_t kColorRamSize = 1024;
constexpr uint32_t kKernalSize = 8192;
constexpr uint32_t kBasicSize = 8192;
constexpr uint32_t kCharSize = 4096;
constexpr uint32_t kDriveRomSize = 16384;
constexpr uint32_t kDriveRamSize = 2048;

// What the C64's RAM chips hold at power-on: this group of eight bytes,
// repeated over all 64 KB (programs that read uninitialised RAM expect it).
constexpr uint8_t kRamPowerOnPattern[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
