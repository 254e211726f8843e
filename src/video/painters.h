// The g-access and the painters of the graphics, background and border.
// They read the chip registers at the moment they paint; a colour, mode or
// XSCROLL write repaints its cycle's slot from the label after the write's
// own (CRaster::recolourAfterWrite, redecodeAfterWrite). They run up to
// 40 times per line, inside the raster engine's cycles: defined here so that
// the engine's cycle steps take them in line.
#pragma once
#include "video/raster.h"
#include "video/vic.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace painters {
// The 8 pixels of a slot are painted as two groups of four 16-bit lanes:
// a lane is all ones where its bit of the byte (leftmost pixel first) is
// set, the left four pixels in the first word.
inline constexpr auto kByteLanes = [] {
    std::array<std::array<uint64_t, 2>, 256> lanes{};
    for (unsigned g = 0; g < 256; ++g)
        for (unsigned i = 0; i < 8; ++i)
            if ((g >> (7 - i)) & 1) lanes[g][i / 4] |= uint64_t(0xFFFF) << (16 * (i % 4));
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

// Eight pixels, one per bit of g: a where it is clear, b where it is set
// (colours in four lanes each).
inline void paintHires(uint16_t* pixel, unsigned g, uint64_t a, uint64_t b) {
    const uint64_t change = a ^ b;
    const uint64_t left = a ^ (change & kByteLanes[g][0]);
    const uint64_t right = a ^ (change & kByteLanes[g][1]);
    std::memcpy(pixel, &left, sizeof left);
    std::memcpy(pixel + 4, &right, sizeof right);
}

// Four double-width pixels, one per bit pair of g, from the colours of the
// patterns 00..11 (each in two lanes).
inline void paintMulticolor(uint16_t* pixel, unsigned g, const uint32_t (&pairs)[4]) {
    for (int j = 0; j < 4; ++j)
        std::memcpy(pixel + 2 * j, &pairs[(g >> (6 - 2 * j)) & 3], sizeof pairs[0]);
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

// What a slot's pixels are made of: its g-data and c-data as the g-access
// left them, and the four background colours.
struct SlotBytes {
    unsigned g;
    uint8_t colour; // colour-RAM nybble
    uint8_t data;   // the character code / bitmap colours
};

// The four background colours in lanes, taken once for the slots painted
// with them (a run keeps them in registers).
struct BackgroundLanes {
    uint64_t lanes[4];
};
[[gnu::always_inline]] inline BackgroundLanes backgroundLanes() {
    const uint64_t* lanes = presenter.paletteLanes;
    return {{lanes[vic.bgColor[0]], lanes[vic.bgColor[1]], lanes[vic.bgColor[2]],
             lanes[vic.bgColor[3]]}};
}

// One slot's graphics at `pixel` in mode Mode, numbered as the VIC's
// graphicsMode (ECM << 2 | BMM << 1 | MCM): the colours of the slot's
// c-data, the pixels of its g-data, and its foreground marks. The invalid
// combinations output black, but their foreground pixels still count for
// sprite priority and collisions.
template <unsigned Mode>
[[gnu::always_inline]] inline void paintSlot(uint16_t* pixel, uint8_t* fg, uint8_t vBorder,
                                             SlotBytes b, const uint64_t (&bg)[4],
                                             const uint64_t* lanes) {
    const unsigned g = b.g;
    const uint8_t colour = b.colour, data = b.data;
    if constexpr (Mode == 0) { // standard text
        paintHires(pixel, g, bg[0], lanes[colour]);
    } else if constexpr (Mode == 1) { // multicolour text: colour-RAM bit 3 picks it per character
        if (colour & 8) {
            const uint32_t pairs[4] = {uint32_t(bg[0]), uint32_t(bg[1]), uint32_t(bg[2]),
                                       uint32_t(lanes[colour & 7])};
            paintMulticolor(pixel, g, pairs);
            markForeground(fg, kMulticolorForeground[g], vBorder);
            return;
        }
        paintHires(pixel, g, bg[0], lanes[colour & 7]);
    } else if constexpr (Mode == 2) { // standard bitmap
        paintHires(pixel, g, lanes[data & 15], lanes[data >> 4]);
    } else if constexpr (Mode == 3) { // multicolour bitmap
        const uint32_t pairs[4] = {uint32_t(bg[0]), uint32_t(lanes[data >> 4]),
                                   uint32_t(lanes[data & 15]), uint32_t(lanes[colour])};
        paintMulticolor(pixel, g, pairs);
        markForeground(fg, kMulticolorForeground[g], vBorder);
        return;
    } else if constexpr (Mode ==
                         4) { // extended colour text: the code's top bits pick the background
        paintHires(pixel, g, bg[data >> 6], lanes[colour]);
    } else if constexpr (Mode == 5) { // invalid text
        paintHires(pixel, 0, 0, 0);
        if (colour & 8) {
            markForeground(fg, kMulticolorForeground[g], vBorder);
            return;
        }
    } else if constexpr (Mode == 6) { // invalid bitmap
        paintHires(pixel, 0, 0, 0);
    } else { // invalid multicolour bitmap
        paintHires(pixel, 0, 0, 0);
        markForeground(fg, kMulticolorForeground[g], vBorder);
        return;
    }
    markForeground(fg, kHiresForeground[g], vBorder);
}

// Calls f with the mode number as a constant, so that each mode's loop or
// slot is compiled on its own.
template <class F> [[gnu::always_inline]] inline void withMode(unsigned mode, F&& f) {
    switch (mode & 7) {
    case 0: f(std::integral_constant<unsigned, 0>{}); break;
    case 1: f(std::integral_constant<unsigned, 1>{}); break;
    case 2: f(std::integral_constant<unsigned, 2>{}); break;
    case 3: f(std::integral_constant<unsigned, 3>{}); break;
    case 4: f(std::integral_constant<unsigned, 4>{}); break;
    case 5: f(std::integral_constant<unsigned, 5>{}); break;
    case 6: f(std::integral_constant<unsigned, 6>{}); break;
    default: f(std::integral_constant<unsigned, 7>{}); break;
    }
}

// One slot in the current mode and colours.
[[gnu::always_inline]] inline void paintGraphics(uint16_t* pixel, uint8_t* fg, uint8_t vBorder,
                                                 SlotBytes b) {
    const BackgroundLanes bg = backgroundLanes();
    withMode(vic.graphicsMode, [&](auto mode) {
        paintSlot<mode()>(pixel, fg, vBorder, b, bg.lanes, presenter.paletteLanes);
    });
}
} // namespace painters

inline painters::SlotBytes CRaster::slotBytes(unsigned column) const {
    const ColumnBytes& kept = columnBytes[column];
    return {kept.g, kept.colour, kept.data};
}

// The bytes go to the column of the slot that shows them: its painter, a
// recorded run or a mode or XSCROLL write take them from there. The chip's
// gData/cColor/cData fields receive them only where a state can see them
// (cycle 55, stateSaving).
inline void CRaster::gAccess(uint16_t slotX) {
    uint8_t g, colour = 0, data = 0;
    if (vic.displayState) {
        data = matrixLine[vic.vmli & 63];
        const unsigned glyphRow = unsigned(data * 8 + vic.rc);
        if (const uint8_t* glyphs = vic.textGlyphs) [[likely]] {
            g = glyphs[glyphRow & vic.gAddressMask];
        } else {
            const uint16_t address =
                vic.bmm ? uint16_t(((vic.vc & 0x3FF) << 3) + vic.rc + vic.bitmapBase)
                        : uint16_t(glyphRow + vic.charBase);
            g = vic.fetch(address & vic.gAddressMask);
        }
        colour = colorLine[vic.vmli & 63] & 15;
        ++vic.vc;
        ++vic.vmli;
    } else {
        g = vic.fetchIdle();
    }
    vic.phi1Data = g;
    ColumnBytes& column = columnBytes[slotX >> 3];
    column.g = g;
    column.colour = colour;
    column.data = data;
}

// Off the frame nothing is painted, but the foreground still decides
// sprite collisions.
inline void CRaster::markOffFrame() {
    const painters::SlotBytes b = slotBytes(lineX >> 3);
    const auto& marks = vic.mcm && (vic.bmm || (b.colour & 8)) ? painters::kMulticolorForeground
                                                               : painters::kHiresForeground;
    painters::markForeground(fgMask + lineX + vic.xScroll, marks[b.g], vBorder);
}

// The slot's graphics from lineX + XSCROLL.
[[gnu::always_inline]] inline void CRaster::paintSlotGraphics() {
    const uint16_t first = uint16_t(lineX + vic.xScroll);
    painters::paintGraphics(presenter.rowPtr + first, fgMask + first, vBorder,
                            slotBytes(lineX >> 3));
    fillX = uint16_t(first + 8);
}

[[gnu::always_inline]] inline void CRaster::drawGraphics() {
    if (lineVisible)
        paintSlotGraphics();
    else
        markOffFrame();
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
