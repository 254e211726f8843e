// The sprite unit: pointer and data accesses, the DMA start test, and the
// painter that puts a line's sprites into the frame buffer in one pass with
// priority and collision detection.
#include "core/machine.h"
#include "video/raster.h"
#include "video/vic.h"

#include <atomic>

namespace {
constexpr uint16_t kSpriteWrapX = 504; // X 504..511 appear at columns 0..7

// Collisions found while painting one line.
struct LineCollisions {
    uint8_t spriteSprite = 0;
    uint8_t spriteBg = 0;
};

// One non-transparent sprite pixel. Collisions count under the border and
// behind the foreground, where nothing is painted.
inline void plotSpritePixel(uint16_t* row, unsigned column, uint8_t bit, uint8_t behind,
                            uint16_t colour, LineCollisions& hits) {
    if (column >= unsigned(kFrameWidth)) return;
    const uint8_t fg = fgMask[column];
    if (fg) hits.spriteBg |= bit;
    const uint8_t present = spriteMask[column];
    if (present) hits.spriteSprite |= uint8_t(present | bit);
    spriteMask[column] = uint8_t(present | bit);
    if (borderMask[column] || (behind && fg)) return;
    row[column] = colour;
}

void paintHiresSprite(uint16_t* row, const VicSprite& s, uint8_t bit, uint16_t colour,
                      LineCollisions& hits) {
    const uint32_t bits = uint32_t(s.shift[0]) << 16 | uint32_t(s.shift[1]) << 8 | s.shift[2];
    const unsigned width = s.xExpand ? 2 : 1;
    unsigned c = s.xPos;
    for (int i = 23; i >= 0; --i, c += width) {
        if (c >= kSpriteWrapX) c -= kSpriteWrapX;
        if (c >= unsigned(kFrameWidth) || !((bits >> i) & 1)) continue;
        for (unsigned k = 0; k < width; ++k)
            plotSpritePixel(row, c + k, bit, s.behindBg, colour, hits);
    }
}

void paintMulticolorSprite(uint16_t* row, const VicSprite& s, uint8_t bit, const uint16_t* colours,
                           LineCollisions& hits) {
    const uint32_t bits = uint32_t(s.shift[0]) << 16 | uint32_t(s.shift[1]) << 8 | s.shift[2];
    const unsigned width = s.xExpand ? 4 : 2;
    unsigned c = s.xPos;
    for (int i = 22; i >= 0; i -= 2, c += width) {
        if (c >= kSpriteWrapX) c -= kSpriteWrapX;
        const unsigned pattern = (bits >> i) & 3;
        if (c >= unsigned(kFrameWidth - 1) || !pattern) continue;
        for (unsigned k = 0; k < width; ++k)
            plotSpritePixel(row, c + k, bit, s.behindBg, colours[pattern], hits);
    }
}
} // namespace

// Not gated on DMA already running: a match in cycle 55 repeats cycle 54.
void CRaster::checkSpriteDma() {
    const uint8_t line = uint8_t(vic.rasterLine);
    for (VicSprite& s : vic.sprites) {
        if (!s.enabled || s.yPos != line) continue;
        s.dma = 1;
        s.mcBase = 0;
        if (s.yExpand) s.yExpandFF = 0;
    }
}

void CRaster::drawSprites() {
    if (!lineVisible) return;
    LineCollisions hits;
    // Sprites behind the foreground first, then those in front, each group
    // from 7 down to 0: a later pixel covers an earlier one.
    for (int front = 0; front < 2; ++front) {
        for (int n = 7; n >= 0; --n) {
            const VicSprite& s = vic.sprites[n];
            if (!s.displayLine || (s.behindBg != 0) == (front != 0)) continue;
            const uint8_t bit = uint8_t(1u << n);
            if (s.multicolor) {
                const uint16_t colours[4] = {0, presenter.palette[vic.spriteMulticolor[0]],
                                             presenter.palette[s.color],
                                             presenter.palette[vic.spriteMulticolor[1]]};
                paintMulticolorSprite(presenter.rowPtr, s, bit, colours, hits);
            } else {
                paintHiresSprite(presenter.rowPtr, s, bit, presenter.palette[s.color], hits);
            }
        }
    }
    if (theApp.disableSpriteCollision.load(std::memory_order_relaxed)) return;
    // Only the first collision after the register was read interrupts.
    if (hits.spriteSprite) {
        const uint8_t before = vic.spriteSpriteCollision;
        vic.spriteSpriteCollision |= hits.spriteSprite;
        if (!before) vic.raiseIrq(VIC_IRQ_SPRITE_SPRITE);
    }
    if (hits.spriteBg) {
        const uint8_t before = vic.spriteBgCollision;
        vic.spriteBgCollision |= hits.spriteBg;
        if (!before) vic.raiseIrq(VIC_IRQ_SPRITE_BG);
    }
}
