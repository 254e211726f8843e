/*
 * Encodes a frame as a PNG in memory and can write the result to disk. encodeFramePng expands the
 * pixels with frameToRgb, puts a filter byte before each row, wraps the rows with storedZlib and
 * emits the chunks in the order the format demands. saveFramePng finishes encoding before it opens
 * the file.
 */
#include "host/pngfile.h"

#include "core/savestate.h"
#include "host/presenter.h"

#include <cstdio>
#include <memory>

std::vector<uint8_t> frameToRgb(const uint16_t* pixels, uint32_t pitchInPixels) {
    std::vector<uint8_t> rgb(size_t(kFrameWidth) * kFrameHeight * 3);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) {
            // Bit 15 is ignored. A pixel of 0x7C00 has red 31, which widens to 248 | 7 = 255, with
            // green and blue 0.
            const uint16_t t = pixels[size_t(y) * pitchInPixels + x];
            uint8_t* out = &rgb[(size_t(y) * kFrameWidth + x) * 3];
            out[0] = widenChannel((t >> 10) & 31);
            out[1] = widenChannel((t >> 5) & 31);
            out[2] = widenChannel(t & 31);
        }
    return rgb;
}

namespace {
// Most significant byte first, as PNG wants: 368 is written as 00 00 01 70.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Length, type, data, and the CRC-32 over type and data.
void chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    // Taken after the length is written, so the CRC leaves the length out.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, stateCrc32(out.data() + start, out.size() - start));
}

// The zlib stream of `raw` in stored blocks of at most 65 535 bytes.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& raw) {
    constexpr size_t kBlock = 65535;
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0; // Adler-32
    // The at == 0 test gives empty input one final block of length 0. A full frame's 299455 bytes
    // take five blocks, the last of 37315.
    for (size_t at = 0; at < raw.size() || at == 0; at += kBlock) {
        const size_t n = std::min(kBlock, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? 1 : 0);
        // Stored blocks carry their length low byte first, then its complement, unlike the
        // big-endian put32 fields.
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        for (size_t i = at; i < at + n; ++i) {
            // Reducing at every byte keeps both sums below 65521, so they fit the two 16-bit
            // halves joined below.
            a = (a + raw[i]) % 65521;
            b = (b + a) % 65521;
        }
        if (last) break;
    }
    put32(z, (b << 16) | a);
    return z;
}
} // namespace

std::vector<uint8_t> encodeFramePng(const uint16_t* pixels, uint32_t pitchInPixels) {
    const std::vector<uint8_t> rgb = frameToRgb(pixels, pitchInPixels);
    const size_t rowBytes = size_t(kFrameWidth) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y) {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), rgb.begin() + long(y * rowBytes),
                   rgb.begin() + long((y + 1) * rowBytes));
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, kFrameWidth);
    put32(header, kFrameHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter set, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", storedZlib(raw));
    chunk(png, "IEND", {});
    return png;
}

bool saveFramePng(const std::string& path, const uint16_t* pixels, uint32_t pitchInPixels) {
    const std::vector<uint8_t> png = encodeFramePng(pixels, pitchInPixels);
    // The deleter closes the file on every return path once it is open.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file) return false;
    if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) return false;
    // Flushing while the file is still open lets an error in writing buffered data reach the
    // result.
    return std::fflush(file.get()) == 0;
}
