// The picture as a PNG file, written without any library: 8-bit RGB rows
// (each 5-bit channel widened so that 31 is 255), in stored deflate
// blocks. The desktop programs' screenshots; host-neutral.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 5-bit channel to 8 bits, 31 to 255.
inline uint8_t widenChannel(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

// 368 x 271 A1R5G5B5 pixels (`pitch` apart) as 8-bit RGB triples, row by row.
std::vector<uint8_t> frameToRgb(const uint16_t* pixels, uint32_t pitchInPixels);
std::vector<uint8_t> encodeFramePng(const uint16_t* pixels, uint32_t pitchInPixels);
// false: the file could not be written whole.
bool saveFramePng(const std::string& path, const uint16_t* pixels, uint32_t pitchInPixels);
