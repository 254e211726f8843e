// CRaster: the VIC-II's raster engine and painters. vicCycle performs one
// 6569 cycle: fetches, counters, borders, BA, the raster interrupt, and 8
// pixels painted straight into the presenter's frame buffer, which receives
// each finished frame at the wrap to line 0.
#pragma once
#include "host/presenter.h"
#include "video/frame.h"

#include <array>
#include <cstdint>

namespace painters {
struct SlotBytes;
}

class CRaster {
  public:
    void vicCycle();
    // vic.nextEventStep changed: its step takes the event path.
    void aimEventStep();

    // Graphics painters: each returns at once on a line outside the frame.
    void gAccess(uint16_t slotX); // for the slot painted from slotX
    void drawGraphics();
    void paintSlotGraphics();
    void markOffFrame();
    void fillGap();
    void paintBackground(uint8_t open);
    void paintBorder(uint8_t closed);        // [lineX, lineX + 8)
    void paintBorderLeft38(uint8_t closed);  // [lineX, lineX + 7)
    void paintBorderRight38(uint8_t closed); // [lineX - 1, lineX + 8)

    // Sprite unit.
    void spritePointerAccess(int n);
    void spriteDataAccess(int n, int k);
    void spriteDataPhi1(int n);
    void reloadShifter(int n);
    void checkSpriteDma();
    void decideSpriteDisplay();
    void switchSpriteDisplay(uint8_t which);
    void emitSpriteSlot(uint16_t c);
    void eventStep(uint16_t c); // a cycle step with sprite pixels or a light pen edge
    void aimLightPen();
    void rearmLightPen();
    void renderSprites(uint16_t first, uint16_t count, uint8_t work);
    void emitBeforeWrite(); // a sprite register is written in this cycle
    // Emits the deferred sprite pixels up to the slot of the current cycle:
    // a CPU access in it is about to see or change them.
    void emitDeferredSprites();
    // Between slices (lineCycle already counted on): nothing stays deferred.
    void settleSprites();
    void emitSpritesUpTo(uint16_t end); // the deferred labels before `end`
    void deferLineSprites();
    // $D020-$D024 written in this cycle: the slot its step painted keeps the
    // old colour only at its first label.
    void recolourAfterWrite(uint16_t reg, uint8_t oldColour, uint8_t newColour);
    // $D011/$D016 changed the graphics mode or XSCROLL in this cycle: the
    // pixels painted from the label after the write's on follow the new
    // decoder and load point (the shift register's loads before it stand).
    void redecodeAfterWrite(uint8_t oldXScroll);

    // On a painted line the display slots inside the open border, or in
    // the upper and lower border, are recorded and painted in one run
    // before anything can see or change what they paint: a register write,
    // sprite pixels emitted over them, cycle 54's slot, a saved state.
    // paintPending paints them as each slot's own cycle would have.
    void paintPending() {
        if (recordSlots != kPaintNow && pendingX != lineX) paintRecordedSlots();
    }
    void stateLoaded(); // a loaded state holds its frame whole
    // Before a state is taken: the frame painted up to the beam, the last
    // g-access's bytes in the chip's fields.
    void stateSaving();

    uint16_t lineX = 0;      // column of the 8-pixel slot being painted
    uint16_t fillX = 0;      // first column the graphics painter has not reached
    uint8_t lineVisible = 0; // frameLine < 271
    uint8_t vBorder = 0;     // vertical border flip-flop
    // The c-access line buffers, indexed by VMLI (40 used; the spare entries
    // keep any VMLI value inside the arrays).
    uint8_t matrixLine[64] = {};
    uint8_t colorLine[64] = {};

  private:
    void paintRecordedSlots();
    void paintSlotNow();
    void chooseRecording();
    // The g-data, colour nybble and c-data of the slots, by column / 8, as
    // the g-access left them. The slots of a recording line from pendingX
    // up to lineX wait to be painted.
    // Columns up to 91: lineX counts at most 46 slots on from a loaded
    // value up to the frame width.
    struct ColumnBytes {
        uint8_t g, colour, data, unused;
    };
    static constexpr unsigned kColumns = 128;
    painters::SlotBytes slotBytes(unsigned column) const;
    void keepLastGAccess(); // into vic.gData/cColor/cData
    ColumnBytes columnBytes[kColumns] = {};
    uint16_t pendingX = 0;
    // How this line's display slots are painted: each in its cycle, or
    // recorded for a run of graphics or of border.
    enum : uint8_t { kPaintNow, kRecordGraphics, kRecordBorder };
    uint8_t recordSlots = kPaintNow;

    // Each cycle's step as a plain function of the one raster engine: a
    // call through the table is a single indirect jump.
    using CycleStep = void (*)();
    static constexpr std::array<CycleStep, kCyclesPerLine> plainSteps();
    static const std::array<CycleStep, kCyclesPerLine> cycleTable;
    // The table the beam runs: cycleTable with the event step at aimedStep.
    static std::array<CycleStep, kCyclesPerLine> beamSteps;
    uint8_t aimedStep = 0xFF;       // none
    uint8_t displayStepsRecord = 0; // beamSteps holds recordCycle for 18..53
    CycleStep beamStep(unsigned c) const;
    void setDisplaySteps(bool record);
    template <void (CRaster::*Step)()> static void step();
    static void eventEntry();
    void restartLine(uint16_t c);

    void cycle0();
    void cycle1();
    void cycle2();
    void cycle3();
    void cycle4();
    void cycle5();
    void cycle6();
    void cycle7();
    void cycle8();
    void cycle9();
    void cycle10();
    void cycle11();
    void cycle13();
    void cycle14();
    void cycle15();
    void cycle16();
    void cycle17();
    void displayCycle(); // 18..53
    void displaySlot();  // its body
    void recordCycle();  // 18..53 of a recording line
    void cycle54();
    void cycle55();
    void cycle56();
    void cycle57();
    void cycle58();
    void cycle59();
    void cycle60();
    void cycle61();
    void cycle62();

    void advanceRaster();
    void startLine();
    void wrapFrame();
    void cAccess();
    void edge8();
    void borderCompareLeft();
    void verticalBorderCompare();
    void updateRowCounter();
};

extern CRaster raster;

// Video-stage state shared by the raster engine and the painters.
extern uint8_t mainBorder; // main border flip-flop
extern uint8_t frameWrap;  // line 311 is done; the next cycle 1 wraps to line 0
// Per-label marks of the current line, cleared at its start. Labels past
// the frame buffer ($170-$1F7) lie outside the display column: never foreground.
constexpr int kLineLabels = 512;
extern uint8_t fgMask[kLineLabels];     // 1: foreground graphics pixel
extern uint8_t borderMask[kLineLabels]; // 1: border painted here
