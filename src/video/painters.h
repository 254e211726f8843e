// The g-access and the painters of the graphics, background and border.
// They read the chip registers at the moment they paint, so a register
// changed mid-line takes effect from the next 8-pixel slot. They run up to
// 40 times per line, inside the raster engine's cycles: defined here so that
// the engine's cycle steps take them in line.
#pragma once
#include "video/raster.h"
#include "video/vic.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace painters {
// Colours of one slot for the bit patterns 0/1 (hires) or 00..11
// (multicolour); the result says whether pixels are two columns wide.

inline bool standardText(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[0]];
    colours[1] = palette[vic.cColor];
    return false;
}

// Colour-RAM bit 3 picks multicolour per character; the low three bits are
// the foreground colour either way.
inline bool multicolorText(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[0]];
    if (!(vic.cColor & 8)) {
        colours[1] = palette[vic.cColor & 7];
        return false;
    }
    colours[1] = palette[vic.bgColor[1]];
    colours[2] = palette[vic.bgColor[2]];
    colours[3] = palette[vic.cColor & 7];
    return true;
}

inline bool standardBitmap(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.cData & 15];
    colours[1] = palette[vic.cData >> 4];
    return false;
}

inline bool multicolorBitmap(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[0]];
    colours[1] = palette[vic.cData >> 4];
    colours[2] = palette[vic.cData & 15];
    colours[3] = palette[vic.cColor];
    return true;
}

// The top two bits of the character code choose one of four backgrounds.
inline bool extendedColorText(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[vic.cData >> 6]];
    colours[1] = palette[vic.cColor];
    return false;
}

// The invalid combinations output black, but their foreground pixels still
// count for sprite priority and collisions.
inline bool invalidText(const uint16_t*, uint16_t* colours) {
    colours[0] = colours[1] = colours[2] = colours[3] = 0;
    return (vic.cColor & 8) != 0;
}

inline bool invalidBitmap(const uint16_t*, uint16_t* colours) {
    colours[0] = colours[1] = 0;
    return false;
}

inline bool invalidMulticolorBitmap(const uint16_t*, uint16_t* colours) {
    colours[0] = colours[1] = colours[2] = colours[3] = 0;
    return true;
}

// The eight modes, numbered as the VIC's graphicsMode, ECM << 2 | BMM << 1 | MCM.
// A switch rather than a table of pointers: the compiler makes it a jump
// table and keeps each mode's colour look-up in line.
[[gnu::always_inline]] inline bool modeColours(unsigned mode, const uint16_t* palette,
                                               uint16_t* colours) {
    switch (mode & 7) {
    case 0: return standardText(palette, colours);
    case 1: return multicolorText(palette, colours);
    case 2: return standardBitmap(palette, colours);
    case 3: return multicolorBitmap(palette, colours);
    case 4: return extendedColorText(palette, colours);
    case 5: return invalidText(palette, colours);
    case 6: return invalidBitmap(palette, colours);
    default: return invalidMulticolorBitmap(palette, colours);
    }
}

// The 8 pixels of a slot are painted as two groups of four 16-bit lanes:
// a lane is all ones where its bit of the nybble (leftmost pixel first) is set.
inline constexpr auto kNybbleLanes = [] {
    std::array<std::array<uint16_t, 4>, 16> lanes{};
    for (unsigned n = 0; n < 16; ++n)
        for (unsigned i = 0; i < 4; ++i)
            lanes[n][i] = ((n >> (3 - i)) & 1) ? 0xFFFF : 0;
    return lanes;
}();

// Foreground marks of a graphics byte, one byte per column: hires pixels
// are foreground where their bit is set, multicolour pairs where the pair's
// upper bit is (patterns 10 and 11).
inline constexpr auto kHiresForeground = [] {
    std::array<std::array<uint8_t, 8>, 256> marks{};
    for (unsigned g = 0; g < 256; ++g)
        for (unsigned i = 0; i < 8; ++i)
            marks[g][i] = uint8_t((g >> (7 - i)) & 1);
    return marks;
}();
inline constexpr auto kMulticolorForeground = [] {
    std::array<std::array<uint8_t, 8>, 256> marks{};
    for (unsigned g = 0; g < 256; ++g)
        for (unsigned i = 0; i < 8; ++i)
            marks[g][i] = uint8_t((g >> (7 - (i & 6))) & 1);
    return marks;
}();

inline void fillSpan(uint16_t* row, int from, int to, uint16_t colour) {
    for (int x = from; x < to; ++x)
        row[x] = colour;
}

// Four pixels of colour a, with colour b where the nybble's bits are set.
inline void paintNybble(uint16_t* pixel, unsigned nybble, uint64_t a, uint64_t aXorB) {
    uint64_t lanes;
    std::memcpy(&lanes, kNybbleLanes[nybble].data(), sizeof lanes);
    const uint64_t quad = a ^ (aXorB & lanes);
    std::memcpy(pixel, &quad, sizeof quad);
}

// While the vertical border flip-flop is set the sequencer outputs
// background only: no foreground for priority and collisions.
inline void markForeground(uint8_t* fg, const std::array<uint8_t, 8>& marks, uint8_t vBorder) {
    if (vBorder) return;
    uint64_t column, mark;
    std::memcpy(&column, fg, sizeof column);
    std::memcpy(&mark, marks.data(), sizeof mark);
    column |= mark;
    std::memcpy(fg, &column, sizeof column);
}

inline void paintBorderSpan(uint16_t* row, int from, int to, uint16_t colour) {
    if (to <= from) return;
    fillSpan(row, from, to, colour);
    std::memset(borderMask + from, 1, size_t(to - from));
}
} // namespace painters

inline void CRaster::gAccess() {
    if (vic.displayState) {
        const uint8_t code = matrixLine[vic.vmli & 63];
        const uint16_t address = vic.bmm
                                     ? uint16_t(((vic.vc & 0x3FF) << 3) + vic.rc + vic.bitmapBase)
                                     : uint16_t(code * 8 + vic.rc + vic.charBase);
        vic.phi1Data = vic.gData = vic.fetch(address & vic.gAddressMask);
        vic.cData = code;
        vic.cColor = colorLine[vic.vmli & 63] & 15;
        ++vic.vc;
        ++vic.vmli;
    } else {
        vic.phi1Data = vic.gData = vic.fetch(vic.idleAddress);
        vic.cColor = 0;
        vic.cData = 0;
    }
}

[[gnu::always_inline]] inline void CRaster::drawGraphics() {
    using namespace painters;
    if (!lineVisible) {
        // Off the frame the foreground still decides sprite collisions.
        const auto& marks =
            vic.mcm && (vic.bmm || (vic.cColor & 8)) ? kMulticolorForeground : kHiresForeground;
        markForeground(fgMask + lineX + vic.xScroll, marks[vic.gData], vBorder);
        return;
    }
    uint16_t colours[4];
    const bool wide = modeColours(vic.graphicsMode, presenter.palette, colours);
    const uint16_t first = uint16_t(lineX + vic.xScroll);
    uint16_t* pixel = presenter.rowPtr + first;
    uint8_t* fg = fgMask + first;
    const unsigned g = vic.gData;
    if (!wide) {
        constexpr uint64_t kFourLanes = 0x0001000100010001ull;
        // Each lane holds its own copy, so the XOR of the colours can be
        // spread once instead of spreading both.
        const uint64_t background = colours[0] * kFourLanes;
        const uint64_t change = uint16_t(colours[0] ^ colours[1]) * kFourLanes;
        paintNybble(pixel, g >> 4, background, change);
        paintNybble(pixel + 4, g & 15, background, change);
        markForeground(fg, kHiresForeground[g], vBorder);
    } else {
        for (int j = 0; j < 4; ++j) {
            const uint32_t pair = colours[(g >> (6 - 2 * j)) & 3] * 0x00010001u;
            std::memcpy(pixel + 2 * j, &pair, sizeof pair);
        }
        markForeground(fg, kMulticolorForeground[g], vBorder);
    }
    fillX = uint16_t(first + 8);
}

// Columns uncovered by a larger X scroll show background colour 0.
inline void CRaster::fillGap() {
    if (!lineVisible) return;
    const int from = int16_t(fillX);
    const int to = int16_t(lineX + vic.xScroll);
    if (from >= to) return; // the usual case: the previous slot ended here
    painters::fillSpan(presenter.rowPtr, from, to, presenter.palette[vic.bgColor[0]]);
}
inline void CRaster::paintBackground(uint8_t open) {
    if (!lineVisible || !open) return;
    painters::fillSpan(presenter.rowPtr, lineX, lineX + 8, presenter.palette[vic.bgColor[0]]);
}

inline void CRaster::paintBorder(uint8_t closed) {
    if (!lineVisible || !closed) return;
    painters::paintBorderSpan(presenter.rowPtr, lineX, lineX + 8,
                              presenter.palette[vic.borderColor]);
}

// The 38-column window's left edge: column 31 instead of 24.
inline void CRaster::paintBorderLeft38(uint8_t closed) {
    if (!lineVisible || !closed) return;
    painters::paintBorderSpan(presenter.rowPtr, lineX, lineX + 7,
                              presenter.palette[vic.borderColor]);
}

// The 38-column window's right edge: column 335 instead of 344.
inline void CRaster::paintBorderRight38(uint8_t closed) {
    if (!lineVisible || !closed) return;
    painters::paintBorderSpan(presenter.rowPtr, lineX - 1, lineX + 8,
                              presenter.palette[vic.borderColor]);
}
