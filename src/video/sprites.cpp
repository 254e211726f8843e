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
// $D015 holds the enable bit of every enabled sprite (a reset clears the
// sprites' bits, not the register's last value).
void CRaster::checkSpriteDma() {
    constexpr uint16_t kSpriteEnable = 0x15;
    if (!vic.regs[kSpriteEnable]) return;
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

// Cycle 58 plans the next step once its slot is out.
void CRaster::switchSpriteDisplay(uint8_t which) {
    uint8_t on = 0;
    for (uint8_t left = which; left; left &= uint8_t(left - 1)) {
        const int n = __builtin_ctz(left);
        VicSprite& s = vic.sprites[n];
        s.displayOn = s.displayPending;
        if (s.displayOn) on |= uint8_t(1u << n);
    }
    vic.spritesShown = uint8_t((vic.spritesShown & ~which) | on);
    vic.spritesEmitting &= uint8_t(~(which & ~on)); // an emission in progress ends here
}

// Each bit of a byte doubled, for X-expanded sprites: bit 7 becomes bits 15
// and 14, and so on.
constexpr auto kDoubledBits = [] {
    std::array<uint16_t, 256> doubled{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (0x80u >> k)) doubled[b] |= uint16_t(0xC000u >> (2 * k));
    return doubled;
}();

// Eight flag bytes (0/1) of a line array as one bit each, leftmost in bit 7.
inline uint8_t packFlags(const uint8_t* flags) {
    uint64_t bytes;
    std::memcpy(&bytes, flags, sizeof bytes);
    return uint8_t((bytes * 0x8040201008040201ull) >> 56);
}

// The flags of the window's labels as a mask, the first label in bit 63:
// only the groups of eight with a bit in `needed` are read (the pixels of
// the window's sprites), and those lie inside the line arrays.
inline uint64_t packWindow(const uint8_t* flags, unsigned count, uint64_t needed) {
    uint64_t bits = 0;
    for (unsigned g = 0; g < 8 && 8 * g < count; ++g) // unrolled: fixed shifts
        if ((needed >> (56 - 8 * g)) & 0xFF)
            bits |= uint64_t(packFlags(flags + 8 * g)) << (56 - 8 * g);
    return bits & needed;
}

namespace {
// The pixels a shifter's row makes, in two planes of the 2-bit colour code
// (first pixel in bit 63): hires bits are code 10, multicolour pairs give
// their code to both of their pixels; X expansion doubles every pixel.
struct SpriteRow {
    uint64_t high, low;
};

inline uint64_t doubled24(uint32_t bits) {
    return uint64_t(kDoubledBits[(bits >> 16) & 0xFF]) << 32 |
           uint64_t(kDoubledBits[(bits >> 8) & 0xFF]) << 16 | kDoubledBits[bits & 0xFF];
}

inline SpriteRow rowPixels(const VicSprite& s) {
    uint32_t high = s.shifter & 0xFFFFFFu, low = 0;
    if (s.multicolor) {
        const uint32_t pairHigh = s.shifter & 0xAAAAAAu, pairLow = s.shifter & 0x555555u;
        high = pairHigh | pairHigh >> 1;
        low = pairLow | pairLow << 1;
    }
    if (s.xExpand) return {doubled24(high) << 16, doubled24(low) << 16};
    return {uint64_t(high) << 40, uint64_t(low) << 40};
}
} // namespace

// Eight frame pixels as one vector; the lanes of a byte's bits (bit 7 first)
// as all-ones lanes.
using PixelLanes = uint16_t __attribute__((vector_size(16)));

struct LaneTable {
    alignas(16) uint16_t lanes[256][8];
};
constexpr LaneTable kLanes = [] {
    LaneTable table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned j = 0; j < 8; ++j)
            table.lanes[b][j] = (b & (0x80u >> j)) ? 0xFFFF : 0;
    return table;
}();

inline PixelLanes lanesOf(uint8_t bits) {
    PixelLanes lanes;
    std::memcpy(&lanes, kLanes.lanes[bits], sizeof lanes);
    return lanes;
}

// Paints a sprite's shown pixels of a window (first label at `row`, `room`
// pixels left in the frame row) eight labels at a time: the lanes shown take
// the colour of their code, the others keep the frame's pixel.
inline void paintSpritePixels(uint16_t* row, uint16_t room, uint64_t shown, SpriteRow codes,
                              const uint16_t (&colours)[4]) {
    const PixelLanes multicolor0 = PixelLanes{} + colours[1], own = PixelLanes{} + colours[2],
                     multicolor1 = PixelLanes{} + colours[3];
    while (shown) {
        const unsigned group = unsigned(__builtin_clzll(shown)) / 8;
        const unsigned shift = 56 - 8 * group;
        const uint8_t bits = uint8_t(shown >> shift);
        shown &= ~(0xFFull << shift);
        uint16_t* pixels = row + 8 * group;
        if (8 * group + 8 > room) { // the frame row ends inside this group
            for (unsigned j = 0; j < 8; ++j) {
                const uint64_t lane = 1ull << (63 - 8 * group - j);
                if (!(bits & (0x80u >> j))) continue;
                pixels[j] = colours[((codes.high & lane) ? 2 : 0) | ((codes.low & lane) ? 1 : 0)];
            }
            continue;
        }
        PixelLanes colour = own; // hires: every opaque pixel is code 10
        if (codes.low) {
            const PixelLanes high = lanesOf(uint8_t(codes.high >> shift));
            const PixelLanes low = lanesOf(uint8_t(codes.low >> shift));
            colour = (high & low & multicolor1) | (high & ~low & own) | (~high & low & multicolor0);
        }
        const PixelLanes take = lanesOf(bits);
        PixelLanes frame;
        std::memcpy(&frame, pixels, sizeof frame);
        frame = (frame & ~take) | (colour & take);
        std::memcpy(pixels, &frame, sizeof frame);
    }
}

// Emits `count` (1..64) labels from `first` for the sprites in `work`. Each
// sprite's pixels in the window are a bit mask (the first label in bit 63).
// The multiplexer hands every pixel to the lowest-numbered opaque sprite;
// only that sprite's priority bit meets the graphics. Collisions count
// wherever two sprites or a sprite and a foreground pixel meet, border or
// not, painted line or not.
void CRaster::renderSprites(uint16_t first, uint16_t count, uint8_t work) {
    uint64_t pixels[8];  // by sprite: opaque pixels in the window
    SpriteRow codes[8];  // by sprite: the colour code planes of the window
    uint8_t present = 0; // sprites with an opaque pixel here
    uint8_t behind = 0;  // those of them behind the graphics
    uint64_t covered = 0, twice = 0;
    work &= spritesAtWork();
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
        // h pixels of the row are past; the window takes m more from label i.
        const unsigned pos = s.bitPos;
        const unsigned h = s.xExpand ? 2 * pos + s.expandPhase : pos;
        const unsigned width = s.xExpand ? 2u * kSpriteBits : kSpriteBits;
        const unsigned m = count - i < width - h ? count - i : width - h;
        if (s.xExpand) {
            s.bitPos = uint8_t((h + m) / 2);
            s.expandPhase = uint8_t((h + m) & 1);
        } else {
            s.bitPos = uint8_t(h + m);
        }
        if (s.bitPos == kSpriteBits) vic.spritesEmitting &= uint8_t(~bit);
        const SpriteRow row = rowPixels(s);
        const uint64_t taken = (~0ull << (64 - m)) >> i;
        const SpriteRow here = {((row.high << h) >> i) & taken, ((row.low << h) >> i) & taken};
        const uint64_t mask = here.high | here.low;
        if (!mask) continue;
        pixels[n] = mask;
        codes[n] = here;
        present |= bit;
        if (s.behindBg) behind |= bit;
        twice |= covered & mask;
        covered |= mask;
    }
    if (!present) return;

    // The foreground only matters to a sprite behind it or to a collision
    // bit not yet set.
    uint64_t fg = 0;
    if (behind || (present & ~vic.spriteBgCollision))
        fg = packWindow(fgMask + first, count, covered);
    uint8_t spriteSprite = 0, spriteBg = 0;
    // Pixels not yet taken by a lower-numbered sprite, and those painted.
    uint64_t free = ~0ull;
    uint64_t paintable = 0;
    if (lineVisible && first < kFrameWidth) {
        paintable = ~packWindow(borderMask + first, count, covered) & covered;
        if (first + count > kFrameWidth) paintable &= ~0ull << (64 - (kFrameWidth - first));
    }
    for (uint8_t left = present; left; left &= uint8_t(left - 1)) {
        const int n = __builtin_ctz(left);
        const uint64_t mask = pixels[n];
        if (mask & twice) spriteSprite |= uint8_t(1u << n);
        if (mask & fg) spriteBg |= uint8_t(1u << n);
        const VicSprite& s = vic.sprites[n];
        uint64_t shown = mask & free & paintable;
        free &= ~mask;
        if (s.behindBg) shown &= ~fg;
        if (!shown) continue;
        const uint16_t colours[4] = {0, presenter.palette[vic.spriteMulticolor[0]],
                                     presenter.palette[s.color],
                                     presenter.palette[vic.spriteMulticolor[1]]};
        paintSpritePixels(presenter.rowPtr + first, uint16_t(kFrameWidth - first), shown, codes[n],
                          colours);
    }
    commitCollisions(spriteSprite, spriteBg);
}

// With both collision registers holding bits no pixel can raise an
// interrupt: the pixels of steps 14-57 wait for cycle 58 (or for an access
// that sees them) and are emitted in windows of 64 labels.
inline bool mayDeferSprites(uint16_t c) {
    constexpr uint16_t kFirstStep = 14, kLastStep = 57;
    return c >= kFirstStep && c <= kLastStep && vic.spriteSpriteCollision && vic.spriteBgCollision;
}

// The first label from `first` on that an armed, displayed sprite's X
// matches (kNothingDeferred: none).
inline uint16_t nextSpriteStart(uint16_t first) {
    uint16_t next = kNothingDeferred;
    for (uint8_t waiting = vic.spritesArmed & vic.spritesShown; waiting;
         waiting &= uint8_t(waiting - 1)) {
        const uint16_t x = vic.sprites[__builtin_ctz(waiting)].xPos;
        if (x >= first && x < next) next = x;
    }
    return next;
}

// Emits the deferred labels [from, end). While no sprite is emitting, the
// labels before the next X match have no sprite pixels: they are passed over.
void CRaster::emitSpritesUpTo(uint16_t end) {
    constexpr uint16_t kWindow = 64;
    uint16_t first = vic.spritesDeferredFrom;
    vic.spritesDeferredFrom = kNothingDeferred;
    while (first < end) {
        if (!vic.spritesEmitting) {
            first = nextSpriteStart(first);
            if (first >= end) break;
        }
        const uint16_t count = end - first < kWindow ? uint16_t(end - first) : kWindow;
        renderSprites(first, count, vic.spritesShown);
        first = uint16_t(first + count);
    }
}

// Engine cycle 14, on a line with sprites displayed while both collision
// registers hold bits: the line's pixels from the next slot on are deferred
// at once, so that their first X match needs no step of its own.
void CRaster::deferLineSprites() {
    if (vic.spritesDeferredFrom != kNothingDeferred || !vic.spriteSpriteCollision ||
        !vic.spriteBgCollision)
        return;
    constexpr uint16_t kCycle = 14;
    vic.spritesDeferredFrom = slotLabel(kCycle);
    vic.planEventStep(kCycle);
}

// The step of engine cycle c emits the labels of cycle c - 1's slot for the
// sprites emitting and those whose X lies there, or defers them.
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
    if (work && vic.spritesDeferredFrom == kNothingDeferred) {
        if (mayDeferSprites(c))
            vic.spritesDeferredFrom = uint16_t(slot + done);
        else
            renderSprites(uint16_t(slot + done), uint16_t(8 - done), work);
    }
    vic.planEventStep(c);
}

[[gnu::noinline]] void CRaster::emitDeferredSprites() {
    if (vic.spritesDeferredFrom == kNothingDeferred) return;
    paintPending(); // the graphics under the pixels, and their foreground
    emitSpritesUpTo(slotLabel(vic.currentCycle()));
    vic.planEventStep(vic.currentCycle());
}

[[gnu::noinline]] void CRaster::settleSprites() {
    if (vic.spritesDeferredFrom == kNothingDeferred) return;
    paintPending();
    const uint16_t c = uint16_t(lineCycle - 1); // the last step run
    emitSpritesUpTo(slotLabel(c));
    vic.planEventStep(c);
}

// A CPU write in this cycle changes pixels from the slot's second label on:
// the first one is emitted now with the old register values.
[[gnu::noinline]] void CRaster::emitBeforeWrite() {
    emitDeferredSprites();
    if (!vic.spritesShown || vic.firstPixelDone) return;
    renderSprites(slotLabel(vic.currentCycle()), 1, vic.spritesShown);
    vic.firstPixelDone = 1;
    vic.planEventStep(vic.currentCycle()); // the next step emits the rest of the slot
}
