// The VIC-II register file as the CPU sees it at $D000-$D03F, the interrupt
// latch with its line to the CPU, the bank from CIA 2 and the VIC's fetch.
#include "video/vic.h"

#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "video/raster.h"
#include "video/spritefetch.h"

namespace {
// Each bit n of a register byte goes to one field of sprite n.
void spreadBits(VicSprite* sprites, uint8_t value, uint8_t VicSprite::*field) {
    for (int n = 0; n < 8; ++n)
        sprites[n].*field = uint8_t(value & (1u << n));
}
} // namespace

void CVIC::reset() {
    static constexpr uint8_t kResetWrites[][2] = {
        {0x00, 0x00}, {0x11, 0x1B}, {0x16, 0xC8}, {0x18, 0x15},
        {0x20, 0x0E}, {0x21, 0x06}, {0x19, 0xFF}, {0x1A, 0x00},
    };
    for (const auto& w : kResetWrites)
        writeRegister(w[0], w[1]);
    rasterLine = 311; // the next cycle 0 begins the wrap to a new frame
    vcBase = 0;
    bankBase = 0;
    charRomWindow = 0x1000;
    badLineEnable = 0;
    badLine = 0;
    baLow = 0;
    vc = 0;
    rc = 0;
    refreshCounter = 0xFF;
    spriteSpriteCollision = 0;
    spriteBgCollision = 0;
    ecm = mcm = bmm = 0;
    updateGraphicsMode();
    aimTextFetch();
    spritesShown = spritesArmed = spritesEmitting = 0;
    firstPixelDone = 0;
    spritesDeferredFrom = kNothingDeferred;
    for (VicSprite& s : sprites) {
        s.enabled = s.mcBase = s.mc = s.dma = s.displayOn = s.displayPending = 0;
        s.multicolor = s.behindBg = s.xExpand = s.yExpand = 0;
        // Without Y expansion the flip-flop is held set, as a $D017 write of 0
        // would leave it; otherwise MCBASE would never advance.
        s.yExpandFF = 1;
    }
    for (int n = 0; n < 8; ++n)
        updateMatchStep(n);
    nextEventStep = kNoEventStep;
    raster.aimEventStep();
    lightPenPending = 0;
    penStep = kNoEventStep;
}

[[gnu::noinline]] void CVIC::updateMatchStep(int n) {
    matchStep[n] = stepOfLabel(sprites[n].xPos);
}

// The next step is the following one while a sprite is emitting (or the
// rest of a slot whose first label a write emitted is due); else the
// first match step of an armed, displayed sprite after c, cyclically (a
// match in step c itself comes round in the next line).
// Deferred sprite pixels need no steps until cycle 58 emits them.
[[gnu::noinline]] void CVIC::planEventStep(uint16_t c) {
    nextEventStep = eventStepAfter(c);
    raster.aimEventStep();
}

uint8_t CVIC::eventStepAfter(uint16_t c) const {
    const bool spritesStep = spritesDeferredFrom == kNothingDeferred;
    if ((spritesStep && (spritesEmitting || firstPixelDone)) || lightPenPending)
        return uint8_t(c + 1 == kCyclesPerLine ? 0 : c + 1);
    uint64_t steps = penStep != kNoEventStep ? 1ull << penStep : 0;
    for (uint8_t waiting = spritesStep ? spritesArmed & spritesShown : 0; waiting;
         waiting &= uint8_t(waiting - 1)) {
        const uint8_t step = matchStep[__builtin_ctz(waiting)];
        if (step != kNoEventStep) steps |= 1ull << step;
    }
    if (!steps) return kNoEventStep;
    const uint64_t later = steps & ~((2ull << c) - 1);
    return uint8_t(__builtin_ctzll(later ? later : steps));
}

// The edge is latched by the next step, with the X counter at the start of
// that cycle: a CIA write in cycle c gives LPX = (P(c) + 12) / 2.
[[gnu::noinline]] void CVIC::setLightPenLine(bool low) {
    lightPenLow = low ? 1 : 0;
    if (!low || lightPenTriggered) return;
    lightPenPending = 1;
    planEventStep(currentCycle());
}

// LPX is the 9-bit label halved, LPY the raster line's low 8 bits.
[[gnu::noinline]] void CVIC::latchLightPen(uint16_t label) {
    lightPenX = uint8_t(label >> 1);
    lightPenY = uint8_t(rasterLine);
    lightPenTriggered = 1;
    raiseIrq(VIC_IRQ_LIGHT_PEN);
}

uint8_t CVIC::readRegister(uint16_t reg) {
    reg &= 0x3F;
    switch (reg) {
    case 0x11: return uint8_t((regs[0x11] & 0x7F) | ((rasterLine & 0x100) >> 1));
    case 0x12: return uint8_t(rasterLine);
    case 0x13: return lightPenX; // the latch: writes do not reach it
    case 0x14: return lightPenY;
    case 0x16: return uint8_t(regs[0x16] | 0xC0);
    case 0x18: return uint8_t(memSetup | 0x01);
    case 0x19: raster.emitDeferredSprites(); return uint8_t(irqLatch | 0x70);
    case 0x1A: return uint8_t(irqMask | 0xF0);
    case 0x1E: {
        raster.emitDeferredSprites();
        const uint8_t bits = spriteSpriteCollision;
        spriteSpriteCollision = 0;
        return bits;
    }
    case 0x1F: {
        raster.emitDeferredSprites();
        const uint8_t bits = spriteBgCollision;
        spriteBgCollision = 0;
        return bits;
    }
    default: break;
    }
    if (reg >= 0x2F) return 0xFF;
    if (reg >= 0x27) return uint8_t(sprites[reg - 0x27].color | 0xF0);
    if (reg >= 0x20) return uint8_t(regs[reg] | 0xF0);
    return regs[reg];
}

// Out of line: the CPU's flattened cycle would otherwise carry the whole
// register file (and the sprite sequencer's bookkeeping) at every store.
// Registers whose new value the sprite pixels see from the label after the
// write's own (the first label of the cycle's slot keeps the old value).
constexpr bool changesSpritePixels(uint16_t reg) {
    return reg <= 0x10 || (reg >= 0x1B && reg <= 0x1D) || (reg >= 0x25 && reg <= 0x2E);
}

[[gnu::noinline]] void CVIC::writeRegister(uint16_t reg, uint8_t value) {
    reg &= 0x3F;
    raster.paintPending(); // the slots so far show the old value
    if (changesSpritePixels(reg)) raster.emitBeforeWrite();
    regs[reg] = value;
    if (reg < 0x10) {
        VicSprite& s = sprites[reg >> 1];
        if (reg & 1) {
            s.yPos = value;
        } else {
            s.xPos = uint16_t((s.xPos & 0xFF00) | value);
            updateMatchStep(reg >> 1);
            planEventStep(currentCycle());
        }
        return;
    }
    switch (reg) {
    case 0x10:
        for (int n = 0; n < 8; ++n) {
            sprites[n].xPos = uint16_t((sprites[n].xPos & 0xFF) | ((value >> n) & 1) << 8);
            updateMatchStep(n);
        }
        planEventStep(currentCycle());
        break;
    case 0x11: {
        const uint8_t oldMode = graphicsMode;
        yScroll = value & 7;
        rsel = value & 8;
        den = value & 0x10;
        bmm = value & 0x20;
        ecm = value & 0x40;
        updateGraphicsMode();
        aimTextFetch();
        if (graphicsMode != oldMode) raster.redecodeAfterWrite(xScroll);
        writeRasterCompare(uint16_t((value & 0x80) << 1 | (rasterCompare & 0xFF)));
        updateBadLine();
        break;
    }
    case 0x12: writeRasterCompare(uint16_t((rasterCompare & 0xFF00) | value)); break;
    case 0x15: spreadBits(sprites, value, &VicSprite::enabled); break;
    case 0x16: {
        const uint8_t oldMode = graphicsMode, oldXScroll = xScroll;
        xScroll = value & 7;
        csel = value & 8;
        mcm = value & 0x10;
        updateGraphicsMode();
        if (graphicsMode != oldMode || xScroll != oldXScroll) raster.redecodeAfterWrite(oldXScroll);
        break;
    }
    case 0x17:
        spreadBits(sprites, value, &VicSprite::yExpand);
        for (VicSprite& s : sprites)
            if (!s.yExpand) s.yExpandFF = 1;
        break;
    case 0x18:
        memSetup = value;
        videoMatrixBase = uint16_t((value & 0xF0) << 6);
        charBase = uint16_t((value & 0x0E) << 10);
        bitmapBase = uint16_t((value & 0x08) << 10);
        aimTextFetch();
        break;
    case 0x19:
        raster.emitDeferredSprites();
        acknowledgeIrq(value);
        break;
    case 0x1A:
        raster.emitDeferredSprites();
        enableIrq(value);
        break;
    case 0x1B: spreadBits(sprites, value, &VicSprite::behindBg); break;
    case 0x1C: spreadBits(sprites, value, &VicSprite::multicolor); break;
    case 0x1D: spreadBits(sprites, value, &VicSprite::xExpand); break;
    case 0x20: {
        const uint8_t old = borderColor;
        borderColor = value & 15;
        raster.recolourAfterWrite(reg, old, borderColor);
        break;
    }
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24: {
        const uint8_t old = bgColor[reg - 0x21];
        bgColor[reg - 0x21] = value & 15;
        raster.recolourAfterWrite(reg, old, bgColor[reg - 0x21]);
        break;
    }
    case 0x25:
    case 0x26: spriteMulticolor[reg - 0x25] = value & 15; break;
    default:
        if (reg >= 0x27 && reg <= 0x2E) sprites[reg - 0x27].color = value & 15;
        break;
    }
}

// A new compare value that matches the current line interrupts at once; the
// same value written again does not.
void CVIC::writeRasterCompare(uint16_t compare) {
    if (compare != rasterCompare && compare == rasterLine) raiseIrq(VIC_IRQ_RASTER);
    rasterCompare = compare;
}

void CVIC::raiseIrq(uint8_t bits) {
    irqLatch |= bits;
    if (bits & irqMask) {
        irqLatch |= VIC_IRQ_ANY;
        cpuC64.setIrqVic();
    }
}

void CVIC::acknowledgeIrq(uint8_t value) {
    irqLatch = uint8_t(irqLatch & ~value & 0x0F);
    if (irqLatch & irqMask)
        irqLatch |= VIC_IRQ_ANY; // another enabled source still holds the line
    else
        cpuC64.clearIrqVic();
}

void CVIC::enableIrq(uint8_t value) {
    irqMask = value & 0x0F;
    if (irqLatch & irqMask) {
        irqLatch |= VIC_IRQ_ANY;
        cpuC64.setIrqVic();
    } else {
        irqLatch &= uint8_t(~VIC_IRQ_ANY);
        cpuC64.clearIrqVic();
    }
}

// The fetch of glyph row i (code * 8 + RC, below $800) is
// fetch((charBase + i) & gAddressMask): with charBase on a 2 KB boundary,
// mask bits 11-13 set, RC below 8 and a bank on its 16 KB boundary that is
// the byte at charBase's window plus (i & gAddressMask).
// Likewise the c-access of VC is fetch(videoMatrixBase | VC & $3FF), and
// the idle g-access fetch(idleAddress).
void CVIC::aimTextFetch() {
    const auto window = [this](uint16_t base) {
        base &= 0x3FFF;
        return (base & 0x3000) == charRomWindow ? charRom + (base & 0x0FFF)
                                                : c64Ram + uint16_t(base | bankBase);
    };
    const bool bankAligned = (bankBase & 0x3FFF) == 0;
    videoMatrix =
        bankAligned && (videoMatrixBase & 0x03FF) == 0 ? window(videoMatrixBase) : nullptr;
    idleByte = bankAligned ? window(idleAddress) : nullptr;
    textGlyphs = nullptr;
    if (bmm || !bankAligned || (charBase & 0x07FF) || (gAddressMask & 0x3800) != 0x3800 || rc > 7)
        return;
    textGlyphs = window(charBase);
}

void CVIC::setBank(uint16_t bank) {
    bankBase = uint16_t((bank & 3) << 14);
    charRomWindow = (bankBase & 0x4000) ? 0xFFFF : 0x1000;
    writeRegister(0x18, memSetup);
}
