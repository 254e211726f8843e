// The 63-cycle x 312-line PAL raster engine. Cycle c here is cycle c + 1 in
// the chip's own 1..63 numbering. Every cycle does the accesses the 6569
// makes in it, in the order it makes them, so a CPU write between two cycles
// shows on screen exactly where the chip would show it.
#include "video/raster.h"
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "input/keyboard.h"
#include "video/painters.h"
#include "video/spritefetch.h"
#include "video/vic.h"

#include <algorithm>
#include <atomic>
#include <cstring>

uint8_t mainBorder = 0;
uint8_t frameWrap = 0;
uint8_t fgMask[kLineLabels];
uint8_t borderMask[kLineLabels];

namespace {
inline void badLineDisplay() {
    if (vic.badLine) vic.displayState = 1;
}

// Three cycles ahead of its c-accesses the VIC pulls BA low.
inline void badLineBusRequest() {
    if (vic.badLine) {
        vic.displayState = 1;
        vic.baLow = 1;
    }
}

// Sprite n's bus window opens three cycles before its pointer access.
inline void requestBusIf(int n) {
    if (vic.sprites[n].dma) vic.baLow = 1;
}

// BA goes high again only where no neighbouring sprite window continues.
inline void releaseBusUnless(int n, int m) {
    if (!vic.sprites[n].dma && !vic.sprites[m].dma) vic.baLow = 0;
}

inline void releaseBusUnless(int n) {
    if (!vic.sprites[n].dma) vic.baLow = 0;
}

// Y expansion: an expanded row takes two lines, so MCBASE only moves on
// every other line; DMA stops once all 63 bytes have been read.
void advanceSpriteRows(uint8_t step) {
    for (VicSprite& s : vic.sprites)
        if (s.yExpandFF) s.mcBase = uint8_t(s.mcBase + step);
}
} // namespace

template <void (CRaster::*Step)()> void CRaster::step() {
    (raster.*Step)();
}

// The plain steps, cycle by cycle; 18..53 are the display cycles.
constexpr std::array<CRaster::CycleStep, kCyclesPerLine> CRaster::plainSteps() {
    std::array<CycleStep, kCyclesPerLine> steps{
        &step<&CRaster::cycle0>,  &step<&CRaster::cycle1>,  &step<&CRaster::cycle2>,
        &step<&CRaster::cycle3>,  &step<&CRaster::cycle4>,  &step<&CRaster::cycle5>,
        &step<&CRaster::cycle6>,  &step<&CRaster::cycle7>,  &step<&CRaster::cycle8>,
        &step<&CRaster::cycle9>,  &step<&CRaster::cycle10>, &step<&CRaster::cycle11>,
        &step<&CRaster::cycle11>, &step<&CRaster::cycle13>, &step<&CRaster::cycle14>,
        &step<&CRaster::cycle15>, &step<&CRaster::cycle16>, &step<&CRaster::cycle17>,
    };
    for (unsigned c = 18; c < 54; ++c)
        steps[c] = &step<&CRaster::displayCycle>;
    const CycleStep tail[] = {
        &step<&CRaster::cycle54>, &step<&CRaster::cycle55>, &step<&CRaster::cycle56>,
        &step<&CRaster::cycle57>, &step<&CRaster::cycle58>, &step<&CRaster::cycle59>,
        &step<&CRaster::cycle60>, &step<&CRaster::cycle61>, &step<&CRaster::cycle62>,
    };
    for (unsigned i = 0; i < std::size(tail); ++i)
        steps[54 + i] = tail[i];
    return steps;
}

constexpr std::array<CRaster::CycleStep, kCyclesPerLine> CRaster::cycleTable = plainSteps();
std::array<CRaster::CycleStep, kCyclesPerLine> CRaster::beamSteps = cycleTable;

// The one step of vic.nextEventStep in the beam's table leaves the plain
// path: the plain steps pay no compare for it.
void CRaster::aimEventStep() {
    if (aimedStep < kCyclesPerLine) beamSteps[aimedStep] = beamStep(aimedStep);
    aimedStep = vic.nextEventStep;
    if (aimedStep < kCyclesPerLine) beamSteps[aimedStep] = &eventEntry;
}

// The beam's step of cycle c apart from the event step: on a recording line
// the display cycles only record (cycleTable's step would test for it).
CRaster::CycleStep CRaster::beamStep(unsigned c) const {
    constexpr unsigned kFirstDisplayCycle = 18, kDisplayCycles = 36;
    if (displayStepsRecord && c - kFirstDisplayCycle < kDisplayCycles)
        return &step<&CRaster::recordCycle>;
    return cycleTable[c];
}

// Lines of one kind follow each other: the table changes only between them.
void CRaster::setDisplaySteps(bool record) {
    if (record == bool(displayStepsRecord)) return;
    displayStepsRecord = record;
    for (unsigned c = 18; c < 54; ++c)
        if (c != aimedStep) beamSteps[c] = beamStep(c);
}

void CRaster::eventEntry() {
    raster.eventStep(lineCycle);
}

void CRaster::vicCycle() {
    const uint16_t c = lineCycle;
    if (c >= kCyclesPerLine) [[unlikely]] {
        restartLine(c);
        return;
    }
    beamSteps[c]();
}

// A counter poked out of range restarts the line.
[[gnu::noinline]] void CRaster::restartLine(uint16_t c) {
    if (c == vic.nextEventStep) {
        eventStep(c);
        return;
    }
    lineCycle = 0;
    cycleTable[0]();
}

// Cycle 58 emits its slot itself, around the display switch. A light pen
// edge is latched after the cycle's own work, with this cycle's raster line
// and the X counter at its start.
[[gnu::noinline]] void CRaster::eventStep(uint16_t c) {
    paintPending(); // the sprite pixels go over the graphics
    if (c >= kCyclesPerLine)
        c = lineCycle = 0;
    else if (c != 58)
        emitSpriteSlot(c);
    cycleTable[c]();
    if (!vic.lightPenPending && c != vic.penStep) return;
    if (vic.lightPenPending && vic.lightPenLow && !vic.lightPenTriggered)
        vic.latchLightPen(uint16_t(slotLabel(c) + kXCounterLead));
    if (c == vic.penStep && !vic.lightPenTriggered) vic.latchLightPen(vic.penLabel);
    vic.lightPenPending = 0;
    if (c == vic.penStep) vic.penStep = kNoEventStep;
    vic.planEventStep(c);
}

// A pen held to the screen sees the beam at its label of its line.
void CRaster::aimLightPen() {
    if (!theApp.lightPenMouse.load(std::memory_order_relaxed) ||
        !theApp.mousePenDown.load(std::memory_order_relaxed))
        return;
    const int32_t row = theApp.mousePenRow.load(std::memory_order_relaxed);
    const int32_t column = theApp.mousePenColumn.load(std::memory_order_relaxed);
    if (column < 0 || column >= kFrameWidth || vic.rasterLine != row + kFirstFrameRasterLine)
        return;
    vic.penLabel = uint16_t(column);
    vic.penStep = stepOfLabel(vic.penLabel);
    vic.planEventStep(0);
}

// ---- per-line and per-frame steps ----

void CRaster::advanceRaster() {
    if (vic.rasterLine == kLastRasterLine) {
        frameWrap = 1; // line 0 begins in cycle 1
        return;
    }
    ++vic.rasterLine;
    frameWrap = 0;
    if (vic.rasterLine == vic.rasterCompare && vic.rasterLine != 0) vic.raiseIrq(VIC_IRQ_RASTER);
    vic.updateBadLine(); // badLineEnable is clear until line $30
}

void CRaster::startLine() {
    presenter.beginRow(uint16_t(vic.rasterLine - kFirstFrameRasterLine));
    lineVisible = presenter.frameLine < kFrameHeight;
    std::memset(borderMask, 0, kFrameWidth); // as fgMask
    std::memset(fgMask, 0, kFrameWidth);     // the labels beyond are never written
}

void CRaster::wrapFrame() {
    frameWrap = 0;
    cia1.passMainsTime(kCyclesPerFrame);
    cia2.passMainsTime(kCyclesPerFrame);
    vic.rasterLine = 0;
    vic.refreshCounter = 0xFF;
    vic.vcBase = 0;
    vic.badLineEnable = 0;
    vic.displayState = 0;
    if (theApp.inEmulationThread) {
        theApp.typeNextKey();
        keyboard.endFrame();
        theApp.pollJoystick();
        presenter.frameEnd();
        theApp.endSliceAfterThisCycle(); // a stop request is seen right after the frame end
    }
}

// The step of this cycle painted labels P(c) .. P(c) + 7 (and the graphics
// up to XSCROLL further) with the old colour; from P(c) + 1 on the pixels
// that show the register take the new one. Border pixels are the border
// colour's; background pixels are found by colour in the modes that use
// the register ($D023 is also the multicolour text "10" foreground).
[[gnu::noinline]] void CRaster::recolourAfterWrite(uint16_t reg, uint8_t oldColour,
                                                   uint8_t newColour) {
    if (!lineVisible || oldColour == newColour) return;
    const uint16_t first = uint16_t(slotLabel(CVIC::currentCycle()) + 1);
    const unsigned end = std::min<unsigned>(first + 7u + vic.xScroll, unsigned(kFrameWidth));
    const uint16_t from = presenter.palette[oldColour], to = presenter.palette[newColour];
    constexpr uint8_t kModesWithBackground0 = 0x1B;  // text, multicolour text and bitmap, ECM
    constexpr uint8_t kModesWithBackground12 = 0x12; // multicolour text, ECM
    const uint8_t modeBit = uint8_t(1u << vic.graphicsMode);
    const bool border = reg == 0x20;
    const bool graphics = reg == 0x21   ? (kModesWithBackground0 & modeBit) != 0
                          : reg == 0x24 ? vic.graphicsMode == 4
                                        : (kModesWithBackground12 & modeBit) != 0;
    uint16_t* row = presenter.rowPtr;
    for (unsigned x = first; x < end; ++x) {
        if (row[x] != from) continue;
        if (border) {
            if (borderMask[x]) row[x] = to;
        } else if (!borderMask[x] && graphics && (reg == 0x23 || !fgMask[x])) {
            row[x] = to;
        }
    }
}

// The column of the last g-access: the slot its bytes are painted in comes
// next or has just been painted (lineX has moved on to it).
void CRaster::keepLastGAccess() {
    const painters::SlotBytes b = slotBytes(lineX >> 3);
    vic.gData = uint8_t(b.g);
    vic.cColor = b.colour;
    vic.cData = b.data;
}

void CRaster::stateSaving() {
    paintPending();
    constexpr uint16_t kFirstGAccess = 15, kLastGAccess = 54;
    const uint16_t ran = lineCycle == 0 ? uint16_t(kCyclesPerLine - 1) : uint16_t(lineCycle - 1);
    if (ran >= kFirstGAccess && ran <= kLastGAccess) keepLastGAccess();
}

// The step of this cycle decoded the slot's byte, loaded at P(c) + XSCROLL,
// and the previous byte's overhang before it with the old mode; from
// P(c) + 1 on the decoder works with the new bits (multicolour pairs stay
// aligned to each byte's load point). A new XSCROLL moves the load of this
// slot's byte when it has not happened yet (old XSCROLL > 0): to the new
// point if that lies after P(c); at 0 the point has passed and the byte is
// never loaded. Between the previous byte's end and the load the exhausted
// shift register shows background colour 0. Border pixels stay; the
// foreground marks from P(c) + 1 on are those of the new pixels.
[[gnu::noinline]] void CRaster::redecodeAfterWrite(uint8_t oldXScroll) {
    const uint16_t c = CVIC::currentCycle();
    constexpr uint16_t kFirstGraphicsCycle = 16, kLastGraphicsCycle = 55;
    if (c < kFirstGraphicsCycle || c > kLastGraphicsCycle || vBorder) return;
    const uint16_t slot = slotLabel(c);
    const unsigned column = slot >> 3;
    const uint8_t newXScroll = vic.xScroll;
    // The load point of this slot's byte, as an offset from the slot; none
    // when the new XSCROLL's point lies at or before the write's label.
    constexpr int kNotLoaded = -1;
    const int load = oldXScroll == 0 ? 0 : newXScroll ? newXScroll : kNotLoaded;
    const unsigned newEnd = slot + (load == kNotLoaded ? 8u : unsigned(load) + 8u);
    const unsigned oldEnd = slot + oldXScroll + 8u; // what this cycle's step painted
    const unsigned end = std::max(oldEnd, newEnd);

    // Labels slot - 8 .. slot + 23, decoded afresh.
    constexpr int kBase = 8, kSpan = 32;
    uint16_t pixels[kSpan + 8];
    uint8_t marks[kSpan + 8] = {};
    painters::fillSpan(pixels, 0, kSpan, presenter.palette[vic.bgColor[0]]);
    const auto decode = [&](unsigned n, int at) {
        painters::paintGraphics(pixels + at, marks + at, 0, slotBytes(n));
    };
    if (c > kFirstGraphicsCycle) decode(column - 1, kBase - 8 + oldXScroll);
    if (load != kNotLoaded) {
        // A new byte replaces the previous one's rest in the shift register.
        std::memset(marks + kBase + load, 0, 8);
        decode(column, kBase + load);
    }
    uint16_t* row = presenter.rowPtr;
    for (unsigned x = slot + 1u; x < end; ++x) {
        const unsigned i = x - slot + kBase;
        fgMask[x] = x < newEnd ? marks[i] : 0;
        if (lineVisible && !borderMask[x] && x < newEnd && x < unsigned(kFrameWidth))
            row[x] = pixels[i];
    }
    fillX = uint16_t(newEnd);
}

// RASTER reaching 0 clears the flip-flop; an LP line held low since line
// 311 latches at once, with LPX $D1 on 6569 and 8565 alike.
void CRaster::rearmLightPen() {
    constexpr uint16_t kRearmLabel = 0x1A2;
    vic.lightPenTriggered = 0;
    vic.lightPenLow = cia1.lightPenLineLow() ? 1 : 0;
    if (vic.lightPenLow) vic.latchLightPen(kRearmLabel);
}

// Video-matrix and colour-RAM read, only while the VIC holds the bus.
inline void CRaster::cAccess() {
    if (!vic.baLow) return;
    matrixLine[vic.vmli & 63] = vic.fetchMatrix(vic.vc & 0x3FF);
    colorLine[vic.vmli & 63] = colorRam[(vic.vc | vic.videoMatrixBase) & 0x3FF];
}

// A side-border slot: background colour 0 while the main border is open.
inline void CRaster::edge8() {
    paintBackground(uint8_t(!mainBorder));
    paintBorder(mainBorder);
}

void CRaster::verticalBorderCompare() {
    const uint16_t top = vic.rsel ? 51 : 55;
    const uint16_t bottom = vic.rsel ? 251 : 247;
    if (vic.rasterLine == bottom)
        vBorder = 1;
    else if (vic.den && vic.rasterLine == top)
        vBorder = 0;
}

// At the left edge the main border opens unless the vertical border holds it.
void CRaster::borderCompareLeft() {
    verticalBorderCompare();
    if (!vBorder) mainBorder = 0;
}

void CRaster::updateRowCounter() {
    if (vic.rc == 7) {
        vic.vcBase = vic.vc;
        vic.displayState = 0;
        if (vic.badLine) {
            vic.rc = 0;
            vic.displayState = 1;
        }
    } else if (vic.displayState) {
        vic.rc = uint8_t((vic.rc + 1) & 7);
    } else if (vic.badLine) {
        vic.rc = uint8_t((vic.rc + 1) & 7);
        vic.displayState = 1;
    }
}

// ---- the cycles ----

void CRaster::cycle0() {
    reloadShifter(2);
    advanceRaster();
    startLine();
    aimLightPen();
    badLineDisplay();
    spritePointerAccess(3);
    spriteDataAccess(3, 0);
    releaseBusUnless(3, 4);
}

void CRaster::cycle1() {
    if (frameWrap) {
        wrapFrame();
        rearmLightPen();
    } else if (vic.rasterLine == kLastRasterLine) {
        vic.lightPenTriggered = 1; // blocked from cycle 2 of line 311 on
    }
    // Line 0's compare comes one cycle late: the counter only reaches 0 here.
    if (vic.rasterLine == vic.rasterCompare && vic.rasterLine == 0) vic.raiseIrq(VIC_IRQ_RASTER);
    badLineDisplay();
    spriteDataPhi1(3);
    spriteDataAccess(3, 2);
    requestBusIf(5);
}

void CRaster::cycle2() {
    reloadShifter(3);
    badLineDisplay();
    spritePointerAccess(4);
    spriteDataAccess(4, 0);
    releaseBusUnless(4, 5);
}

void CRaster::cycle3() {
    badLineDisplay();
    spriteDataPhi1(4);
    spriteDataAccess(4, 2);
    requestBusIf(6);
}

void CRaster::cycle4() {
    reloadShifter(4);
    badLineDisplay();
    spritePointerAccess(5);
    spriteDataAccess(5, 0);
    releaseBusUnless(5, 6);
}

void CRaster::cycle5() {
    badLineDisplay();
    spriteDataPhi1(5);
    spriteDataAccess(5, 2);
    requestBusIf(7);
}

void CRaster::cycle6() {
    reloadShifter(5);
    badLineDisplay();
    spritePointerAccess(6);
    spriteDataAccess(6, 0);
    releaseBusUnless(6, 7);
}

void CRaster::cycle7() {
    badLineDisplay();
    spriteDataPhi1(6);
    spriteDataAccess(6, 2);
}

void CRaster::cycle8() {
    reloadShifter(6);
    badLineDisplay();
    spritePointerAccess(7);
    spriteDataAccess(7, 0);
    releaseBusUnless(7);
}

void CRaster::cycle9() {
    badLineDisplay();
    spriteDataPhi1(7);
    spriteDataAccess(7, 2);
}

void CRaster::cycle10() {
    reloadShifter(7);
    vic.refreshAccess();
    badLineDisplay();
    vic.baLow = 0;
}

void CRaster::cycle11() {
    vic.refreshAccess();
    badLineBusRequest();
} // and cycle 12

void CRaster::cycle13() {
    vic.refreshAccess();
    // Recording ends in cycle 54; only a reset or a counter poked in the
    // middle of a line gets here with the run still open.
    paintPending();
    recordSlots = kPaintNow;
    lineX = 0;
    vic.vc = vic.vcBase;
    vic.vmli = 0;
    if (vic.badLine) {
        vic.rc = 0;
        vic.displayState = 1;
        vic.baLow = 1;
    }
    edge8();
    lineX += 8;
}

void CRaster::cycle14() {
    vic.refreshAccess();
    badLineBusRequest();
    cAccess();
    edge8();
    advanceSpriteRows(2);
    lineX += 8;
    if (vic.spritesShown) deferLineSprites();
}

void CRaster::cycle15() {
    gAccess(uint16_t(lineX + 8));
    badLineBusRequest();
    cAccess();
    edge8();
    advanceSpriteRows(1);
    for (VicSprite& s : vic.sprites)
        if ((s.mcBase & 63) == 63) s.dma = 0;
    lineX += 8;
    fillX = lineX;
}

void CRaster::cycle16() {
    if (vic.csel) borderCompareLeft();
    fillGap();
    drawGraphics();
    paintBorderLeft38(mainBorder);
    gAccess(uint16_t(lineX + 8));
    badLineBusRequest();
    cAccess();
    lineX += 8;
}

void CRaster::cycle17() {
    if (!vic.csel) borderCompareLeft();
    fillGap();
    drawGraphics();
    paintBorderRight38(mainBorder);
    gAccess(uint16_t(lineX + 8));
    badLineBusRequest();
    cAccess();
    lineX += 8;
    chooseRecording();
}

// A display cycle's slot. On a painted line, inside the open border or in
// the upper and lower border, it is recorded and painted later in a run of
// slots (paintPending). With both border flip-flops set
// the border covers every pixel the graphics would paint, this slot's
// overhang too once the next slot's border follows, and there is no
// foreground: only the border and the graphics' end column remain.
[[gnu::always_inline]] inline void CRaster::displaySlot() {
    if (recordSlots == kPaintNow) paintSlotNow();
    recordCycle();
}

// A display cycle of a recording line (cycle 17 decided it): the accesses.
[[gnu::always_inline]] inline void CRaster::recordCycle() {
    lineX += 8;
    gAccess(lineX);
    badLineBusRequest();
    cAccess();
}

// Out of line, so that the display cycle keeps few registers: saving and
// restoring them would cost every recorded slot more than the call costs
// a slot painted at once.
[[gnu::noinline]] void CRaster::paintSlotNow() {
    if (!lineVisible) {
        markOffFrame();
    } else if (mainBorder & vBorder) {
        fillX = uint16_t(lineX + vic.xScroll + 8);
        painters::paintBorderSpan(presenter.rowPtr, lineX, lineX + 8,
                                  presenter.palette[vic.borderColor]);
    } else {
        fillGap();
        paintSlotGraphics();
        paintBorder(mainBorder);
    }
}

// After cycle 17's border compare: the main border stays as it is up to
// cycle 55, so this decides for the line's display cycles. Sprite pixels
// go over the graphics: every emission paints the recorded slots first.
void CRaster::chooseRecording() {
    paintPending();
    recordSlots = kPaintNow;
    if (lineVisible) {
        if (!mainBorder && !vBorder) recordSlots = kRecordGraphics;
        if (mainBorder && vBorder) recordSlots = kRecordBorder;
    }
    pendingX = lineX;
    setDisplaySteps(recordSlots != kPaintNow);
}

void CRaster::stateLoaded() {
    aimEventStep();
    vic.aimTextFetch();
    recordSlots = kPaintNow;
    const uint16_t c = CVIC::currentCycle();
    // The state holds the last g-access's bytes; this cycle's slot shows them.
    if (c >= 16 && c <= 55) columnBytes[lineX >> 3] = {vic.gData, vic.cColor, vic.cData, 0};
    if (c > 17 && c < 54) chooseRecording();
}

// The recorded slots with the registers as they still are: each fills the
// columns a larger X scroll uncovered with background colour 0, paints its
// graphics and marks its foreground (both borders are open).
[[gnu::noinline]] void CRaster::paintRecordedSlots() {
    const uint16_t x = pendingX;
    const unsigned count = unsigned(lineX - x) / 8u;
    pendingX = lineX;
    if (recordSlots == kRecordBorder) {
        // In the upper and lower border each slot is its 8 border pixels.
        fillX = uint16_t(pendingX + vic.xScroll);
        painters::paintBorderSpan(presenter.rowPtr, x, pendingX,
                                  presenter.palette[vic.borderColor]);
        return;
    }
    const painters::BackgroundLanes bg = painters::backgroundLanes();
    const uint64_t* lanes = presenter.paletteLanes;
    uint16_t* row = presenter.rowPtr + vic.xScroll;
    uint8_t* fg = fgMask + vic.xScroll;
    const unsigned column = x >> 3;
    // The gap before the first slot: the columns after the slot before it.
    const uint16_t first = uint16_t(x + vic.xScroll);
    if (int16_t(fillX) < int16_t(first)) [[unlikely]]
        painters::fillSpan(presenter.rowPtr, int16_t(fillX), int16_t(first),
                           presenter.palette[vic.bgColor[0]]);
    painters::withMode(vic.graphicsMode, [&](auto mode) {
        for (unsigned n = 0; n < count; ++n)
            painters::paintSlot<mode()>(row + x + 8 * n, fg + x + 8 * n, 0, slotBytes(column + n),
                                        bg.lanes, lanes);
    });
    fillX = uint16_t(first + 8 * count);
}

void CRaster::displayCycle() {
    displaySlot();
}

void CRaster::cycle54() {
    paintPending();
    recordSlots = kPaintNow;
    drawGraphics();
    paintBorder(mainBorder);
    gAccess(uint16_t(lineX + 8));
    badLineDisplay();
    for (VicSprite& s : vic.sprites)
        if (s.yExpand) s.yExpandFF = uint8_t(!s.yExpandFF);
    checkSpriteDma();
    vic.baLow = vic.sprites[0].dma;
    lineX += 8;
}

void CRaster::cycle55() {
    vic.idleAccess();
    drawGraphics();
    keepLastGAccess(); // cycle 54's bytes, the last of the line
    if (!vic.csel) mainBorder = 1;
    paintBorderRight38(mainBorder);
    badLineDisplay();
    checkSpriteDma();
    requestBusIf(0);
    lineX += 8;
}

void CRaster::cycle56() {
    vic.idleAccess();
    if (vic.csel) mainBorder = 1;
    edge8();
    badLineDisplay();
    requestBusIf(1);
    lineX += 8;
}

void CRaster::cycle57() {
    edge8();
    updateRowCounter();
    decideSpriteDisplay();
    spritePointerAccess(0);
    spriteDataAccess(0, 0);
    lineX += 8;
}

// The previous slot ($160-$167) is emitted here, after the deferred labels
// before it: cycle 58's display decision reaches sprite 0 from label $164
// and sprites 1-7 from $165.
void CRaster::cycle58() {
    constexpr uint16_t kSwitch0 = 0x164, kSwitch17 = 0x165, kSlotEnd = 0x168;
    emitSpritesUpTo(slotLabel(57));
    const uint16_t first = uint16_t(slotLabel(57) + vic.firstPixelDone);
    vic.firstPixelDone = 0;
    if (spritesAtWork()) renderSprites(first, uint16_t(kSwitch0 - first), vic.spritesShown);
    switchSpriteDisplay(0x01);
    if (spritesAtWork()) renderSprites(kSwitch0, 1, vic.spritesShown);
    switchSpriteDisplay(0xFE);
    if (spritesAtWork()) renderSprites(kSwitch17, uint16_t(kSlotEnd - kSwitch17), vic.spritesShown);
    vic.planEventStep(58);
    edge8();
    spriteDataPhi1(0);
    spriteDataAccess(0, 2);
    badLineDisplay();
    requestBusIf(2);
    lineX += 8;
}

void CRaster::cycle59() {
    reloadShifter(0);
    spritePointerAccess(1);
    spriteDataAccess(1, 0);
    badLineDisplay();
    releaseBusUnless(1, 2);
}

void CRaster::cycle60() {
    spriteDataPhi1(1);
    spriteDataAccess(1, 2);
    badLineDisplay();
    requestBusIf(3);
}

void CRaster::cycle61() {
    reloadShifter(1);
    spritePointerAccess(2);
    spriteDataAccess(2, 0);
    badLineDisplay();
    releaseBusUnless(2, 3);
}

void CRaster::cycle62() {
    verticalBorderCompare();
    spriteDataPhi1(2);
    spriteDataAccess(2, 2);
    badLineDisplay();
    requestBusIf(4);
    lineCycle = 0xFFFF; // the machine step's increment brings it to 0
}
