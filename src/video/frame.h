// The PAL frame as the 6569 generates it: every chip and front end that
// counts lines or cycles takes them from here.
#pragma once
#include <cstdint>

constexpr uint16_t kCyclesPerLine = 63;
constexpr uint16_t kLinesPerFrame = 312;
constexpr uint32_t kCyclesPerFrame = uint32_t(kCyclesPerLine) * kLinesPerFrame; // 19 656
constexpr uint16_t kLastRasterLine = kLinesPerFrame - 1;
constexpr uint16_t kFirstFrameRasterLine = 15; // raster line shown in frame-buffer row 0

// Bad lines can only occur in the lines of the display window.
constexpr uint16_t kFirstBadLine = 0x30;
constexpr uint16_t kLastBadLine = 0xF7;
