// The g-access and the painters of the graphics, background and border.
// They read the chip registers at the moment they paint, so a register
// changed mid-line takes effect from the next 8-pixel slot.
#include "video/display.h"
#include "video/vic.h"

namespace {
// Colours of one slot for the bit patterns 0/1 (hires) or 00..11
// (multicolour); the result says whether pixels are two columns wide.
using ModeColours = bool (*)(const uint16_t* palette, uint16_t* colours);

bool standardText(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[0]];
    colours[1] = palette[vic.cColor];
    return false;
}

// Colour-RAM bit 3 picks multicolour per character; the low three bits are
// the foreground colour either way.
bool multicolorText(const uint16_t* palette, uint16_t* colours) {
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

bool standardBitmap(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.cData & 15];
    colours[1] = palette[vic.cData >> 4];
    return false;
}

bool multicolorBitmap(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[0]];
    colours[1] = palette[vic.cData >> 4];
    colours[2] = palette[vic.cData & 15];
    colours[3] = palette[vic.cColor];
    return true;
}

// The top two bits of the character code choose one of four backgrounds.
bool extendedColorText(const uint16_t* palette, uint16_t* colours) {
    colours[0] = palette[vic.bgColor[vic.cData >> 6]];
    colours[1] = palette[vic.cColor];
    return false;
}

// The invalid combinations output black, but their foreground pixels still
// count for sprite priority and collisions.
bool invalidText(const uint16_t*, uint16_t* colours) {
    colours[0] = colours[1] = colours[2] = colours[3] = 0;
    return (vic.cColor & 8) != 0;
}

bool invalidBitmap(const uint16_t*, uint16_t* colours) {
    colours[0] = colours[1] = 0;
    return false;
}

bool invalidMulticolorBitmap(const uint16_t*, uint16_t* colours) {
    colours[0] = colours[1] = colours[2] = colours[3] = 0;
    return true;
}

// Indexed by ECM << 2 | BMM << 1 | MCM.
constexpr ModeColours kModes[8] = {
    standardText,      multicolorText, standardBitmap, multicolorBitmap,
    extendedColorText, invalidText,    invalidBitmap,  invalidMulticolorBitmap,
};

inline void fillSpan(uint16_t* row, int from, int to, uint16_t colour) {
    for (int x = from; x < to; ++x)
        row[x] = colour;
}
} // namespace

void CDisplay::gAccess() {
    if (vic.displayState) {
        const uint8_t code = matrixLine[vic.vmli & 63];
        uint16_t address = vic.bmm ? uint16_t(((vic.vc & 0x3FF) << 3) + vic.rc + vic.bitmapBase)
                                   : uint16_t(code * 8 + vic.rc + vic.charBase);
        if (vic.ecm) address &= 0xF9FF; // only the low six code bits pick the glyph
        vic.gData = vic.fetch(address);
        vic.cData = code;
        vic.cColor = colorLine[vic.vmli & 63] & 15;
        ++vic.vc;
        ++vic.vmli;
    } else {
        vic.gData = vic.fetch(vic.ecm ? 0x39FF : 0x3FFF);
        vic.cColor = 0;
        vic.cData = 0;
    }
}

void CDisplay::drawGraphics() {
    if (!lineVisible) return;
    uint16_t colours[4];
    const unsigned mode = (vic.mcm ? 1u : 0u) | (vic.bmm ? 2u : 0u) | (vic.ecm ? 4u : 0u);
    const bool wide = kModes[mode](palette, colours);
    const uint16_t first = uint16_t(lineX + vic.xScroll);
    uint16_t* pixel = rowPtr + first;
    uint8_t* fg = fgMask + first;
    const unsigned g = vic.gData;
    if (!wide) {
        for (int i = 0; i < 8; ++i) {
            const unsigned bit = (g >> (7 - i)) & 1;
            pixel[i] = colours[bit];
            fg[i] |= uint8_t(bit);
        }
    } else {
        for (int j = 0; j < 4; ++j) {
            const unsigned pattern = (g >> (6 - 2 * j)) & 3;
            const uint8_t foreground = uint8_t(pattern >> 1); // 10 and 11 are foreground
            pixel[2 * j] = pixel[2 * j + 1] = colours[pattern];
            fg[2 * j] |= foreground;
            fg[2 * j + 1] |= foreground;
        }
    }
    fillX = uint16_t(first + 8);
}

// Columns uncovered by a larger X scroll show background colour 0.
void CDisplay::fillGap() {
    if (!lineVisible) return;
    const int to = int16_t(lineX + vic.xScroll);
    fillSpan(rowPtr, int16_t(fillX), to, palette[vic.bgColor[0]]);
}

void CDisplay::paintBackground(uint8_t open) {
    if (!lineVisible || !open) return;
    fillSpan(rowPtr, lineX, lineX + 8, palette[vic.bgColor[0]]);
}

namespace {
inline void paintBorderSpan(uint16_t* row, int from, int to, uint16_t colour) {
    fillSpan(row, from, to, colour);
    for (int x = from; x < to; ++x)
        borderMask[x] = 1;
}
} // namespace

void CDisplay::paintBorder(uint8_t closed) {
    if (!lineVisible || !closed) return;
    paintBorderSpan(rowPtr, lineX, lineX + 8, palette[vic.borderColor]);
}

// The 38-column window's left edge: column 31 instead of 24.
void CDisplay::paintBorderLeft38(uint8_t closed) {
    if (!lineVisible || !closed) return;
    paintBorderSpan(rowPtr, lineX, lineX + 7, palette[vic.borderColor]);
}

// The 38-column window's right edge: column 335 instead of 344.
void CDisplay::paintBorderRight38(uint8_t closed) {
    if (!lineVisible || !closed) return;
    paintBorderSpan(rowPtr, lineX - 1, lineX + 8, palette[vic.borderColor]);
}
