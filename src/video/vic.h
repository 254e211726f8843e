// CVIC: the VIC-II (PAL 6569) chip state: register file, interrupt latch,
// bank and the one memory path every VIC fetch goes through. The raster
// engine, painters and sprite unit (CRaster) work on these fields.
#pragma once
#include "core/machine.h"
#include "core/memory.h"
#include "video/frame.h"

#include <cstdint>

constexpr uint8_t kSpriteBits = 24;
constexpr uint8_t kNoEventStep = 0xFF;
constexpr uint16_t kNothingDeferred = 0xFFFF;

// One sprite unit. Flags hold 0 or the masked register bit.
struct VicSprite {
    uint16_t xPos = 0; // 9 bits: $D000+2n, bit 8 from $D010
    uint16_t yPos = 0;
    uint8_t enabled = 0;
    uint16_t dataBase = 0; // sprite pointer x 64, from the last p-access
    uint8_t mcBase = 0;
    uint8_t mc = 0; // only bits 0-5 address the data
    uint8_t dma = 0;
    uint8_t displayOn = 0;      // the shifter's output reaches the priority logic
    uint8_t displayPending = 0; // cycle 58's decision, in effect from label $164/$165
    uint8_t fetched[3] = {};    // bytes of the fetch slots, the next row
    // The shifter: 24 bits, bit 23 first. It is reloaded from `fetched` at
    // the sprite's reload label and then armed: the first label equal to
    // X starts the emission of its 24 bits (each twice with X expansion).
    uint32_t shifter = 0;
    uint8_t bitPos = 0;      // next bit to emit while emitting
    uint8_t expandPhase = 0; // X expansion: the bit's second pixel comes next
    uint8_t color = 0;
    uint8_t multicolor = 0;
    uint8_t behindBg = 0;
    uint8_t xExpand = 0;
    uint8_t yExpand = 0;
    uint8_t yExpandFF = 0;
};

// Every φ1 slot without a fetch of its own reads this address of the bank.
constexpr uint16_t kIdleAccess = 0x3FFF;
// DRAM refresh reads $3F00 + REF in cycles 11-15 of every line.
constexpr uint16_t kRefreshPage = 0x3F00;

// Interrupt sources in the latch ($D019) and mask ($D01A).
enum : uint8_t {
    VIC_IRQ_RASTER = 0x01,
    VIC_IRQ_SPRITE_BG = 0x02,
    VIC_IRQ_SPRITE_SPRITE = 0x04,
    VIC_IRQ_LIGHT_PEN = 0x08,
    VIC_IRQ_ANY = 0x80,
};

class CVIC {
  public:
    void reset();
    uint8_t readRegister(uint16_t reg);
    void writeRegister(uint16_t reg, uint8_t value);
    void setBank(uint16_t bank);
    void raiseIrq(uint8_t bits);
    // Plans the next step off the plain path after the step of engine cycle c.
    void planEventStep(uint16_t c);
    // The LP input (CIA 1 PB4, joystick port 1 fire) may have changed level.
    void setLightPenLine(bool low);
    void latchLightPen(uint16_t label);
    // The engine cycle of the current machine cycle, as a CPU access in it
    // sees it (cycle 62 leaves the counter at its wrap value).
    static uint16_t currentCycle() {
        return lineCycle < kCyclesPerLine ? lineCycle : uint16_t(kCyclesPerLine - 1);
    }

    // The bad-line condition: a display-window line whose low three bits
    // equal YSCROLL, once DEN was seen set during line $30. Evaluated when
    // a line begins and at every $D011 write, so a write in the middle of a
    // line starts or stops a bad line from the next cycle.
    void updateBadLine() {
        if (rasterLine == kFirstBadLine && den) badLineEnable = 1;
        badLine = uint8_t(badLineEnable && rasterLine >= kFirstBadLine &&
                          rasterLine <= kLastBadLine && (rasterLine & 7) == yScroll);
    }

    // A 14-bit VIC address seen through the selected bank: the character ROM
    // answers at $1000-$1FFF of banks 0 and 2, RAM everywhere else.
    uint8_t fetch(uint16_t address) const {
        if ((address & 0x3000) == charRomWindow) return charRom[address & 0x0FFF];
        return c64Ram[uint16_t((address & 0x3FFF) | bankBase)];
    }
    // φ1 accesses that only put a byte on the bus. $3Fxx is never in the
    // character ROM's window, so they read RAM directly.
    void idleAccess() { phi1Data = c64Ram[kIdleAccess | bankBase]; }
    void refreshAccess() {
        phi1Data = c64Ram[uint16_t(kRefreshPage | refreshCounter | bankBase)];
        --refreshCounter;
    }

    uint8_t xScroll = 0;
    uint8_t yScroll = 0;
    uint8_t borderColor = 0;
    uint8_t rsel = 0; // 0 or 8; set = 25 rows
    uint8_t csel = 0; // 0 or 8; set = 40 columns
    uint8_t bgColor[4] = {};
    uint8_t spriteMulticolor[2] = {};
    uint8_t spriteSpriteCollision = 0;
    uint8_t spriteBgCollision = 0;
    VicSprite sprites[8];
    // Sequencer state by sprite bit: display flag on, comparator armed
    // (reloaded, X not yet matched), emitting its row.
    uint8_t spritesShown = 0;
    uint8_t spritesArmed = 0;
    uint8_t spritesEmitting = 0;
    // By sprite: the engine cycle whose step emits label X (kNoEventStep
    // for X $1F8-$1FF, which no label matches).
    uint8_t matchStep[8] = {};
    // The next engine cycle whose step leaves the plain path: sprite pixels
    // to emit (a sprite emitting, or an armed and displayed one reaching its
    // X), or a light pen edge to latch.
    uint8_t nextEventStep = kNoEventStep;

    // Light pen: the latch ($D013/$D014), the flip-flop that allows one
    // latch per frame, the LP input's level and an edge waiting for the
    // next step; penStep/penLabel: a pen pointed at the screen (the mouse)
    // sees the beam at that label in this line.
    uint8_t lightPenX = 0;
    uint8_t lightPenY = 0;
    uint8_t lightPenTriggered = 0;
    uint8_t lightPenLow = 0;
    uint8_t lightPenPending = 0;
    uint8_t penStep = kNoEventStep;
    uint16_t penLabel = 0;
    // The pixel sequencer runs one slot behind the fetches: the VIC step of
    // a cycle emits the previous cycle's eight labels. firstPixelDone says
    // that a register write in the current cycle already emitted its slot's
    // first label with the old value.
    uint8_t firstPixelDone = 0;
    // Sprite pixels from this label up to the current slot are still to be
    // emitted (kNothingDeferred: none). Only while both collision registers
    // hold bits, so that no pixel can raise an interrupt, and only up to
    // cycle 58; every access that sees or changes what the pixels depend on
    // emits them first.
    uint16_t spritesDeferredFrom = kNothingDeferred;
    uint8_t ecm = 0;
    uint8_t bmm = 0;
    uint8_t mcm = 0;
    uint8_t den = 0;
    uint8_t graphicsMode = 0; // ECM << 2 | BMM << 1 | MCM: the painters' mode number
    // ECM holds address lines 9 and 10 of every g-access low; in idle state
    // the chip reads $3FFF, or $39FF with ECM set.
    uint16_t gAddressMask = 0xFFFF;
    uint16_t idleAddress = 0x3FFF;
    // The text modes' g-accesses read the 2 KB at charBase, which lie in one
    // 4 KB page of the bank: RAM or the character ROM, the same for every
    // code. A g-access reads glyph row code * 8 + RC masked by gAddressMask
    // from here; null where the plain fetch must decide (bitmap modes, or a
    // loaded state whose fields do not form such a window).
    const uint8_t* textGlyphs = nullptr;
    // The same for the video matrix (the c-accesses at VC, the sprite
    // pointers at $3F8-$3FF) and the idle g-access's one address.
    const uint8_t* videoMatrix = nullptr;
    const uint8_t* idleByte = nullptr;
    void aimTextFetch();
    uint8_t fetchMatrix(uint16_t index) const { // index < $400
        return videoMatrix ? videoMatrix[index] : fetch(uint16_t(videoMatrixBase | index));
    }
    uint8_t fetchIdle() const { return idleByte ? *idleByte : fetch(idleAddress); }
    uint8_t irqLatch = 0;
    uint8_t irqMask = 0;
    uint16_t videoMatrixBase = 0;
    uint16_t charBase = 0;
    uint16_t bitmapBase = 0;
    uint8_t badLineEnable = 0; // DEN was seen set during raster line $30
    uint8_t baLow = 0;         // the CPU stalls its reads while set
    uint8_t badLine = 0;
    uint16_t rasterLine = 0;
    uint16_t rasterCompare = 0;
    uint16_t bankBase = 0;
    // $1000 in the banks that see the character ROM, else a value no masked
    // address matches: the bank alone decides, so it is set with the bank.
    uint16_t charRomWindow = 0x1000;
    uint8_t memSetup = 0;
    uint16_t vcBase = 0;
    uint16_t vc = 0;
    uint16_t vmli = 0;
    uint8_t rc = 0;
    uint8_t displayState = 0; // 1 = display state, 0 = idle state
    uint8_t gData = 0;
    // The byte of the VIC's last φ1 access (pointer, sprite data, refresh,
    // g-access or idle read). The data bus keeps it in the CPU's half of the
    // cycle where nothing else drives it: the open-bus value.
    uint8_t phi1Data = 0;
    uint8_t refreshCounter = 0xFF; // REF: set to $FF at line 0, down by one per refresh read
    uint8_t cColor = 0;
    uint8_t cData = 0;

    uint8_t regs[64] = {}; // every value written, by register number

  private:
    uint8_t eventStepAfter(uint16_t c) const;
    void updateMatchStep(int n);
    void updateGraphicsMode() {
        graphicsMode = uint8_t((ecm ? 4 : 0) | (bmm ? 2 : 0) | (mcm ? 1 : 0));
        gAddressMask = ecm ? 0xF9FF : 0xFFFF;
        idleAddress = ecm ? 0x39FF : 0x3FFF;
    }
    void writeRasterCompare(uint16_t compare);
    void acknowledgeIrq(uint8_t value);
    void enableIrq(uint8_t value);
};

extern CVIC vic;
