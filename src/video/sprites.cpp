// The sprite unit: the DMA start test and the pixel sequencer. The eight
// shifters are reloaded at their fetch slots, compared with X label by
// label, and their pixels go through the priority multiplexer and the
// collision detectors one slot behind the raster engine's fetches.
#include "core/machine.h"
#include "video/raster.h"
#include "video/spritefetch.h"
#include "video/vic.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {
// Only the first collision after the register was read interrupts.
void commitCollisions(uint8_t spriteSprite, uint8_t spriteBg) {
    if (theApp.disableSpriteCollision.load(std::memory_order_relaxed)) return;
    if (spriteSprite) {
        const uint8_t before = vic.spriteSpriteCollision;
        vic.spriteSpriteCollision |= spriteSprite;
        if (!before) vic.raiseIrq(VIC_IRQ_SPRITE_SPRITE);
    }
    if (spriteBg) {
        const uint8_t before = vic.spriteBgCollision;
        vic.spriteBgCollision |= spriteBg;
        if (!before) vic.raiseIrq(VIC_IRQ_SPRITE_BG);
    }
}
} // namespace

// Cycles 55 and 56: a sprite whose DMA is already on is not restarted.
void CRaster::checkSpriteDma() {
    const uint8_t line = uint8_t(vic.rasterLine);
    for (VicSprite& s : vic.sprites) {
        if (s.dma || !s.enabled || s.yPos != line) continue;
        s.dma = 1;
        s.mcBase = 0;
        if (s.yExpand) s.yExpandFF = 0;
    }
}

// Cycle 58: MC from MCBASE; display on for a sprite starting this line,
// off for one whose DMA has ended. The pixels see it from label $164/$165.
void CRaster::decideSpriteDisplay() {
    const uint8_t line = uint8_t(vic.rasterLine);
    for (VicSprite& s : vic.sprites) {
        s.mc = s.mcBase;
        s.displayPending = s.dma ? uint8_t(s.displayOn | (s.yPos == line)) : 0;
    }
}

void CRaster::switchSpriteDisplay(uint8_t which) {
    for (int n = 0; n < 8; ++n) {
        const uint8_t bit = uint8_t(1u << n);
        if (!(which & bit)) continue;
        VicSprite& s = vic.sprites[n];
        s.displayOn = s.displayPending;
        if (s.displayOn) {
            vic.spritesShown |= bit;
        } else {
            vic.spritesShown &= uint8_t(~bit);
            vic.spritesEmitting &= uint8_t(~bit); // an emission in progress ends here
        }
    }
    vic.planEventStep(vic.currentCycle());
}

// Colour codes of a hires window: code 2 (the sprite's colour) for every
// opaque pixel, two bits per pixel, leftmost highest.
constexpr auto kHiresCodes = [] {
    std::array<uint16_t, 256> codes{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned i = 0; i < 8; ++i)
            if (m & (0x80u >> i)) codes[m] |= uint16_t(2u << (14 - 2 * i));
    return codes;
}();

// Colour codes of a multicolour byte of four pairs (first in bits 7-6),
// each pair's code for its two pixels.
constexpr auto kMulticolorCodes = [] {
    std::array<uint16_t, 256> codes{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned j = 0; j < 4; ++j) {
            const unsigned pair = (b >> (6 - 2 * j)) & 3;
            codes[b] |= uint16_t((pair << 2 | pair) << (12 - 4 * j));
        }
    return codes;
}();

// Each bit of a byte doubled, for X-expanded sprites: bit 7 becomes bits 15
// and 14, and so on.
constexpr auto kDoubledBits = [] {
    std::array<uint16_t, 256> doubled{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (0x80u >> k)) doubled[b] |= uint16_t(0xC000u >> (2 * k));
    return doubled;
}();

// The opaque pixels (code not 00) of eight 2-bit codes, leftmost in bit 7.
inline uint8_t opaqueOfCodes(uint16_t codes) {
    uint32_t y = (codes | (codes >> 1)) & 0x5555u;
    y = (y | (y >> 1)) & 0x3333u;
    y = (y | (y >> 2)) & 0x0F0Fu;
    return uint8_t((y | (y >> 4)) & 0xFFu);
}

// Eight flag bytes (0/1) of a line array as one bit each, leftmost in bit 7.
inline uint8_t packFlags(const uint8_t* flags) {
    uint64_t bytes;
    std::memcpy(&bytes, flags, sizeof bytes);
    return uint8_t((bytes * 0x8040201008040201ull) >> 56);
}

// Emits `count` (1..8) labels from `first` for the sprites in `work`. Each
// sprite's pixels in the window are a bit mask (leftmost pixel in bit 7).
// The multiplexer hands every pixel to the lowest-numbered opaque sprite;
// only that sprite's priority bit meets the graphics. Collisions count
// wherever two sprites or a sprite and a foreground pixel meet, border or
// not, painted line or not.
void CRaster::renderSprites(uint16_t first, uint16_t count, uint8_t work) {
    uint8_t pixels[8];   // by sprite: opaque pixels in the window
    uint16_t codes[8];   // by sprite: colour code per pixel, 2 bits, leftmost highest
    uint8_t present = 0; // sprites with an opaque pixel here
    uint8_t covered = 0, twice = 0;
    while (work) {
        const int n = __builtin_ctz(work);
        const uint8_t bit = uint8_t(1u << n);
        work &= uint8_t(work - 1);
        VicSprite& s = vic.sprites[n];
        unsigned i = 0;
        if (!(vic.spritesEmitting & bit)) {
            if (!(vic.spritesArmed & vic.spritesShown & bit)) continue;
            i = uint16_t(s.xPos - first); // X $1F8-$1FF never matches a label
            if (i >= count) continue;
            vic.spritesArmed &= uint8_t(~bit);
            vic.spritesEmitting |= bit;
            s.bitPos = 0;
            s.expandPhase = 0;
        }
        uint8_t mask = 0;
        uint16_t code16 = 0;
        const unsigned pos = s.bitPos;
        if (!s.xExpand) {
            // One pixel per bit: the window's m pixels are taken at once.
            const unsigned m = count - i < kSpriteBits - pos ? count - i : kSpriteBits - pos;
            if (!s.multicolor) {
                const uint8_t next = uint8_t((s.shifter << (8 + pos)) >> 24);
                mask = uint8_t(uint8_t(next & (0xFF00u >> m)) >> i);
                code16 = kHiresCodes[mask];
            } else {
                // 16 bits from the pair holding `pos`, each pair's code for
                // two pixels; a start in mid-pair drops the pair's first pixel.
                const unsigned start = pos & ~1u;
                const uint32_t bits = (s.shifter << (8 + start)) >> 16;
                const uint32_t pixelCodes =
                    (uint32_t(kMulticolorCodes[bits >> 8]) << 16 | kMulticolorCodes[bits & 0xFF])
                    << (2 * (pos & 1));
                code16 = uint16_t(uint16_t(pixelCodes >> 16) & uint16_t(0xFFFFu << (16 - 2 * m)));
                code16 = uint16_t(code16 >> (2 * i));
                mask = opaqueOfCodes(code16);
            }
            s.bitPos = uint8_t(pos + m);
        } else {
            // Two pixels per bit, all m pixels at once. h counts half bits:
            // pixel j of the window shows bit (h + j) / 2.
            const unsigned h = 2 * pos + s.expandPhase;
            const unsigned m = count - i < 2 * kSpriteBits - h ? count - i : 2 * kSpriteBits - h;
            if (!s.multicolor) {
                const uint8_t next = uint8_t((s.shifter << (8 + pos)) >> 24);
                const uint8_t shown = uint8_t(uint16_t(kDoubledBits[next] << (h & 1)) >> 8);
                mask = uint8_t(uint8_t(shown & (0xFF00u >> m)) >> i);
                code16 = kHiresCodes[mask];
            } else {
                // The three pairs from the one holding `pos`, each pair's code
                // for its four pixels; h - 2 * start pixels of the first are past.
                const unsigned start = pos & ~1u;
                const uint32_t pairs = (s.shifter << (8 + start)) >> 26;
                const uint32_t quads = ((pairs >> 4) & 3) * 0x550000u |
                                       ((pairs >> 2) & 3) * 0x5500u | (pairs & 3) * 0x55u;
                code16 = uint16_t((quads << (2 * (h - 2 * start))) >> 8);
                code16 = uint16_t(code16 & uint16_t(0xFFFFu << (16 - 2 * m)));
                code16 = uint16_t(code16 >> (2 * i));
                mask = opaqueOfCodes(code16);
            }
            s.bitPos = uint8_t((h + m) / 2);
            s.expandPhase = uint8_t((h + m) & 1);
        }
        if (s.bitPos == kSpriteBits) vic.spritesEmitting &= uint8_t(~bit);
        if (!mask) continue;
        pixels[n] = mask;
        codes[n] = code16;
        present |= bit;
        twice |= covered & mask;
        covered |= mask;
    }
    if (!present) return;

    const uint8_t fg = packFlags(fgMask + first);
    uint8_t spriteSprite = 0, spriteBg = 0;
    // Pixels not yet taken by a lower-numbered sprite, and those painted.
    uint8_t free = 0xFF;
    uint8_t paintable = 0;
    if (lineVisible && first < kFrameWidth) paintable = uint8_t(~packFlags(borderMask + first));
    paintable &= uint8_t(0xFF00u >> count);
    for (uint8_t left = present; left; left &= uint8_t(left - 1)) {
        const int n = __builtin_ctz(left);
        const uint8_t mask = pixels[n];
        if (mask & twice) spriteSprite |= uint8_t(1u << n);
        if (mask & fg) spriteBg |= uint8_t(1u << n);
        const VicSprite& s = vic.sprites[n];
        uint8_t shown = mask & free & paintable;
        free &= uint8_t(~mask);
        if (s.behindBg) shown &= uint8_t(~fg);
        const uint16_t colours[4] = {0, presenter.palette[vic.spriteMulticolor[0]],
                                     presenter.palette[s.color],
                                     presenter.palette[vic.spriteMulticolor[1]]};
        for (; shown; shown &= uint8_t(shown - 1)) {
            const int i = 7 - __builtin_ctz(shown);
            presenter.rowPtr[first + i] = colours[(codes[n] >> (14 - 2 * i)) & 3];
        }
    }
    commitCollisions(spriteSprite, spriteBg);
}

// The step of engine cycle c emits the labels of cycle c - 1's slot for the
// sprites emitting and those whose X lies there.
void CRaster::emitSpriteSlot(uint16_t c) {
    uint8_t work = vic.spritesEmitting;
    for (uint8_t waiting = vic.spritesArmed & vic.spritesShown; waiting;
         waiting &= uint8_t(waiting - 1)) {
        const int n = __builtin_ctz(waiting);
        if (vic.matchStep[n] == c) work |= uint8_t(1u << n);
    }
    const uint16_t done = vic.firstPixelDone;
    vic.firstPixelDone = 0;
    const uint16_t slot = slotLabel(c ? uint16_t(c - 1) : uint16_t(kCyclesPerLine - 1));
    if (work) renderSprites(uint16_t(slot + done), uint16_t(8 - done), work);
    vic.planEventStep(c);
}

// A CPU write in this cycle changes pixels from the slot's second label on:
// the first one is emitted now with the old register values.
[[gnu::noinline]] void CRaster::emitBeforeWrite() {
    if (!vic.spritesShown || vic.firstPixelDone) return;
    renderSprites(slotLabel(vic.currentCycle()), 1, vic.spritesShown);
    vic.firstPixelDone = 1;
    vic.planEventStep(vic.currentCycle()); // the next step emits the rest of the slot
}
