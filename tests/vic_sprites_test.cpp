// Sprite DMA and rows, the pixel sequencer, priority and collisions.
#include "vic_fixture.h"

#include <set>
#include <vector>

namespace {
class VicSprites : public VicTest {
  protected:
    // Sprite n shows row 0 = b0 b1 b2 on raster line `line` (its DMA starts
    // one line earlier); the other rows are empty. Data block at $0800 + 64n.
    void showSprite(int n, uint16_t x, uint16_t line, uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0,
                    uint8_t colour = 7) {
        const uint16_t data = uint16_t(0x0800 + 64 * n);
        const uint8_t bit = uint8_t(1u << n);
        c64Ram[0x07F8 + n] = uint8_t(data / 64);
        c64Ram[data] = b0;
        c64Ram[data + 1] = b1;
        c64Ram[data + 2] = b2;
        write(uint16_t(2 * n), uint8_t(x));
        write(0x10, uint8_t((vic.regs[0x10] & ~bit) | (x > 0xFF ? bit : 0)));
        write(uint16_t(2 * n + 1), uint8_t(line - 1));
        write(0x15, uint8_t(vic.regs[0x15] | bit));
        write(uint16_t(0x27 + n), colour);
    }

    // Every label of the line that goes into the frame buffer is emitted.
    static void runLine(uint16_t line) { vicRunThrough(line, kCyclesPerLine - 1); }

    std::set<int> columnsIn(uint16_t line, uint16_t colour) const {
        std::set<int> columns;
        for (int x = 0; x < kFrameWidth; ++x)
            if (pixel(line, x) == colour) columns.insert(x);
        return columns;
    }

    // Line $33 shows the first character row: cell 0 has glyph $F0 in
    // colour 1, so columns 24..27 are foreground and 28..31 background.
    void characterUnderSprites(uint8_t d016 = 0x08, uint8_t colour = 1, uint8_t glyph = 0xF0) {
        write(0x18, 0x18);
        write(0x16, d016);
        c64Ram[0x0400] = 0x01;
        colorRam[0] = colour;
        c64Ram[0x2008] = glyph;
    }
};

class VicSpriteRows : public VicSprites, public ::testing::WithParamInterface<bool> {};

TEST_P(VicSpriteRows, RowsFollowTheDmaStartLine) {
    const bool expand = GetParam();
    const int linesPerRow = expand ? 2 : 1;
    const int lastLine = 100 + 21 * linesPerRow;
    showSprite(0, 100, 101, 0);
    for (int r = 0; r < 21; ++r)
        c64Ram[0x0800 + 3 * r] = uint8_t(r + 1);
    if (expand) write(0x17, 0x01); // without it reset's flip-flop state must do
    for (uint16_t line = 95; line < 150; ++line) {
        if (line == lastLine) {
            vicRunThrough(line, 14);
            EXPECT_TRUE(vic.sprites[0].dma);
            vicRunThrough(line, 15);
            EXPECT_FALSE(vic.sprites[0].dma); // all 63 bytes read
        }
        runLine(line);
        int shown = 0;
        for (int i = 0; i < 8; ++i)
            if (pixel(line, 100 + i) == P(7)) shown |= 0x80 >> i;
        const int want = line > 100 && line <= lastLine ? (line - 101) / linesPerRow + 1 : 0;
        EXPECT_EQ(shown, want) << "line " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Expansion, VicSpriteRows, ::testing::Bool());

struct PlacementCase {
    uint16_t x;
    uint8_t xExpand;
    uint8_t multicolor;
    uint8_t bytes[3];
    std::set<int> columns;
};

class VicSpritePlacement : public VicSprites,
                           public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(VicSpritePlacement, PixelsLandOnTheirColumns) {
    const PlacementCase& c = GetParam();
    write(0x16, 0x00); // 38 columns: the right border starts at 335
    showSprite(0, c.x, 100, c.bytes[0], c.bytes[1], c.bytes[2]);
    write(0x1D, c.xExpand);
    write(0x1C, c.multicolor);
    write(0x25, 7); // multicolour pairs 01 and 10 in the sprite's colour too
    runLine(100);
    EXPECT_EQ(columnsIn(100, P(7)), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, VicSpritePlacement,
    ::testing::Values(PlacementCase{40, 0, 0, {0x80, 0x00, 0x01}, {40, 63}},
                      PlacementCase{40, 1, 0, {0x80, 0x00, 0x01}, {40, 41, 86, 87}},
                      PlacementCase{41, 1, 0, {0xC0, 0x00, 0x01}, {41, 42, 43, 44, 87, 88}},
                      PlacementCase{40, 0, 1, {0x40, 0x00, 0x02}, {40, 41, 62, 63}},
                      PlacementCase{41, 0, 1, {0x40, 0x00, 0x02}, {41, 42, 63, 64}},
                      PlacementCase{41, 1, 1, {0x40, 0x00, 0x02}, {41, 42, 43, 44, 85, 86, 87, 88}},
                      // The right border covers labels 335 on.
                      PlacementCase{330, 0, 0, {0xFF, 0xFF, 0x00}, {330, 331, 332, 333, 334}}));

// Sprite-sprite collisions of a pair of full rows, one sprite at X and
// the other at X + 4, across the end of the X range.
struct WrapCase {
    uint16_t x;
    uint8_t collisions;
};

class VicSpriteWrap : public VicSprites, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(VicSpriteWrap, XRangeEndsAt1F7) {
    showSprite(0, GetParam().x, 100, 0xFF, 0xFF, 0xFF);
    showSprite(1, uint16_t((GetParam().x + 4) & 0x1FF), 100, 0xFF, 0xFF, 0xFF);
    runLine(100);
    vicRunThrough(101, 20); // the labels $190-$1F7 come in the next line's cycles 1-13
    EXPECT_EQ(vic.readRegister(0x1E), GetParam().collisions);
}

INSTANTIATE_TEST_SUITE_P(PalLabels, VicSpriteWrap,
                         ::testing::Values(WrapCase{0x1F0, 0x03}, // across $1F7 -> $000
                                           WrapCase{0x1F4, 0x00}, // partner at $1F8: never shown
                                           WrapCase{0x1F8, 0x00}, WrapCase{0x180, 0x03}));

// The far right of the DMA start line: display comes on in cycle 58 (label
// $164 for sprite 0, $165 for the others) and sprite 0's shifter takes its
// first row at $170. Sprites 0 and 2 at the same X, every row empty: before
// $164 nothing starts; from there both emit what their shifters held from
// the previous line's fetches without DMA ($FF, the byte at $3FFF, $FF) and
// collide, until sprite 0 at $170 shows its own (empty) first row instead.
// At $164 only sprite 0 is on yet when the beam reaches X.
struct FarRightCase {
    uint16_t x;
    uint8_t collisions;
};

class VicSpriteFarRight : public VicSprites, public ::testing::WithParamInterface<FarRightCase> {};

TEST_P(VicSpriteFarRight, StartLineShowsTheShiftersOldBytes) {
    showSprite(0, GetParam().x, 101, 0x00);
    showSprite(2, GetParam().x, 101, 0x00);
    vicRunThrough(99, 0);
    vic.readRegister(0x1E);
    vicRunThrough(101, 20); // line 100 is the DMA start line
    EXPECT_EQ(vic.readRegister(0x1E), GetParam().collisions);
}

INSTANTIATE_TEST_SUITE_P(Labels, VicSpriteFarRight,
                         ::testing::Values(FarRightCase{0x150, 0x00}, FarRightCase{0x163, 0x00},
                                           FarRightCase{0x164, 0x00}, // sprite 2 not yet on
                                           FarRightCase{0x165, 0x05}, FarRightCase{0x16F, 0x05},
                                           FarRightCase{0x170, 0x00}));

TEST_F(VicSprites, SpriteAtX1F8IsNeverShown) {
    write(0x16, 0x08);
    showSprite(0, 0x1F8, 100, 0xFF, 0xFF, 0xFF);
    for (uint16_t line = 100; line < 103; ++line)
        runLine(line);
    for (uint16_t line = 100; line < 103; ++line)
        EXPECT_TRUE(columnsIn(line, P(7)).empty()) << line;
}

TEST_F(VicSprites, MulticolorSpriteTakesItsThreeColours) {
    write(0x25, 0x0A);
    write(0x26, 0x0B);
    showSprite(0, 100, 100, 0x1B, 0x00, 0x00, 0x0C);
    write(0x1C, 0x01);
    runLine(100);
    EXPECT_EQ(pixel(100, 100), P(6)); // 00: transparent
    EXPECT_EQ(pixel(100, 102), P(0x0A));
    EXPECT_EQ(pixel(100, 104), P(0x0C));
    EXPECT_EQ(pixel(100, 106), P(0x0B));
}

TEST_F(VicSprites, BehindSpriteHidesUnderForegroundButCollides) {
    characterUnderSprites();
    showSprite(0, 24, 0x33, 0xFF);
    write(0x1B, 0x01);
    runLine(0x33);
    EXPECT_EQ(pixel(0x33, 24), P(1));
    EXPECT_EQ(pixel(0x33, 28), P(7));
    EXPECT_EQ(vic.readRegister(0x1F), 0x01);
}

TEST_F(VicSprites, FrontSpriteCoversForeground) {
    characterUnderSprites();
    showSprite(2, 24, 0x33, 0x80);
    runLine(0x33);
    EXPECT_EQ(pixel(0x33, 24), P(7));
    EXPECT_EQ(vic.readRegister(0x1F), 0x04);
}

TEST_F(VicSprites, MulticolorBackgroundPatternNeitherHidesNorCollides) {
    characterUnderSprites(0x18, 0x09, 0x55); // pattern 01 in every pair
    showSprite(0, 24, 0x33, 0xFF);
    write(0x1B, 0x01);
    runLine(0x33);
    EXPECT_EQ(pixel(0x33, 24), P(7));
    EXPECT_EQ(vic.readRegister(0x1F), 0x00);
}

// The multiplexer picks the lowest-numbered opaque sprite first; only its
// priority bit meets the graphics. A behind-sprite 1 over foreground shows
// the foreground and hides the front sprite 2 there too.
TEST_F(VicSprites, LowerBehindSpriteHidesAHigherFrontSprite) {
    characterUnderSprites();
    showSprite(1, 24, 0x33, 0xFF, 0x00, 0x00, 3);
    showSprite(2, 24, 0x33, 0xFF, 0xF0, 0x00, 5);
    write(0x1B, 0x02);
    runLine(0x33);
    for (int x = 24; x < 28; ++x)
        EXPECT_EQ(pixel(0x33, x), P(1)) << x; // foreground: sprite 1 behind it wins
    for (int x = 28; x < 32; ++x)
        EXPECT_EQ(pixel(0x33, x), P(3)) << x; // background: sprite 1's colour
    for (int x = 32; x < 36; ++x)
        EXPECT_EQ(pixel(0x33, x), P(5)) << x; // only sprite 2 opaque
    EXPECT_EQ(vic.readRegister(0x1E), 0x06);
}

TEST_F(VicSprites, SpritesInTheSideBorderAreHiddenButCollide) {
    showSprite(0, 8, 100, 0xFF, 0x00, 0x00, 7);
    showSprite(1, 12, 100, 0xFF, 0x00, 0x00, 8);
    runLine(100);
    for (int x = 8; x < 20; ++x)
        EXPECT_EQ(pixel(100, x), P(14)) << x;
    EXPECT_EQ(vic.readRegister(0x1E), 0x03);
}

// Collisions happen on lines that are never painted too.
TEST_F(VicSprites, CollisionsOnUnpaintedLinesFlag) {
    for (uint16_t line : {uint16_t(5), uint16_t(300)}) {
        SCOPED_TRACE(line);
        write(0x15, 0x00);
        showSprite(0, 100, line, 0x80);
        showSprite(1, 100, line, 0x80);
        vicRunThrough(uint16_t(line - 2), 0);
        vic.readRegister(0x1E);
        runLine(line);
        EXPECT_EQ(vic.readRegister(0x1E), 0x03);
    }
}

// The pixel at the CPU's access point P(c) is not yet readable in cycle c:
// an overlap at label $057 is seen by a read in chip cycle 25 (P = $058),
// one at $058 only from the next cycle.
struct ReadTimingCase {
    uint16_t overlap;
    uint8_t inCycle25;
    uint8_t inCycle26;
};

class VicCollisionReadTiming : public VicSprites,
                               public ::testing::WithParamInterface<ReadTimingCase> {};

TEST_P(VicCollisionReadTiming, BitIsReadableInTheCycleAfterThePixel) {
    const ReadTimingCase& c = GetParam();
    showSprite(0, c.overlap, 0x35, 0x80);
    showSprite(1, c.overlap, 0x35, 0x80);
    vicRunThrough(0x35, 23);
    EXPECT_EQ(vic.readRegister(0x1E), 0x00); // chip cycle 24
    vicStep();
    EXPECT_EQ(vic.readRegister(0x1E), c.inCycle25);
    vicStep();
    EXPECT_EQ(vic.readRegister(0x1E), c.inCycle26);
}

INSTANTIATE_TEST_SUITE_P(Labels, VicCollisionReadTiming,
                         ::testing::Values(ReadTimingCase{0x057, 0x03, 0x00},
                                           ReadTimingCase{0x058, 0x00, 0x03}));

// The same timing while both registers already hold bits (of sprite 7 here),
// so that no pixel can interrupt: sprite 2 starts earlier in the line, and
// the read still sees exactly the pixels before its access point; the
// pixels of the line are painted as always.
struct HeldReadCase {
    uint16_t overlap;
    uint16_t readEngineCycle; // chip cycle + 1
    uint8_t seen;
};

class VicCollisionReadWhileHeld : public VicSprites,
                                  public ::testing::WithParamInterface<HeldReadCase> {};

TEST_P(VicCollisionReadWhileHeld, BitIsReadableInTheCycleAfterThePixel) {
    const HeldReadCase& c = GetParam();
    showSprite(2, 0x20, 0x35, 0xFF, 0xFF, 0xFF, 5);
    showSprite(0, c.overlap, 0x35, 0x80, 0, 0, 7);
    showSprite(1, c.overlap, 0x35, 0x80, 0, 0, 8);
    vicRunThrough(0x35, 13);
    vic.spriteSpriteCollision = 0x80;
    vic.spriteBgCollision = 0x80;
    vicRunThrough(0x35, c.readEngineCycle);
    --lineCycle; // the CPU's read in the cycle just stepped
    EXPECT_EQ(vic.readRegister(0x1E), c.seen);
    ++lineCycle;
    runLine(0x35);
    std::set<int> sprite2;
    for (int x = 0x20; x < 0x38; ++x)
        sprite2.insert(x);
    EXPECT_EQ(columnsIn(0x35, P(5)), sprite2);
    EXPECT_EQ(columnsIn(0x35, P(7)), (std::set<int>{c.overlap}));
    EXPECT_TRUE(columnsIn(0x35, P(8)).empty());
    EXPECT_EQ(vic.spriteBgCollision, 0x80);
}

INSTANTIATE_TEST_SUITE_P(Labels, VicCollisionReadWhileHeld,
                         ::testing::Values(HeldReadCase{0x057, 24, 0x83},
                                           HeldReadCase{0x058, 24, 0x80},
                                           HeldReadCase{0x058, 25, 0x83}));

// A sprite behind a character in the middle of the text, while both
// registers hold bits: a $D01F read sees the sprite's meeting with the
// foreground exactly from the cycle after its pixels, and the line shows
// the character over the sprite. Cell 4 (labels 56..63, glyph $F0) lies
// after the first label with sprite work, so its graphics are still to be
// painted when the deferred pixels are emitted.
struct HeldBgReadCase {
    uint16_t readEngineCycle;
    uint8_t seen;
};

class VicBgCollisionReadWhileHeld : public VicSprites,
                                    public ::testing::WithParamInterface<HeldBgReadCase> {};

TEST_P(VicBgCollisionReadWhileHeld, ReadSeesTheForegroundUnderTheSpriteSoFar) {
    const HeldBgReadCase& c = GetParam();
    characterUnderSprites();
    c64Ram[0x0404] = 0x01;
    colorRam[4] = 1;
    showSprite(0, 56, 0x33, 0xFF);
    showSprite(1, 0x20, 0x33, 0x00); // an empty row: the deferral starts at its X
    write(0x1B, 0x01);
    vicRunThrough(0x33, 13);
    vic.spriteSpriteCollision = 0x80;
    vic.spriteBgCollision = 0x80;
    vicRunThrough(0x33, c.readEngineCycle);
    --lineCycle; // the CPU's read in the cycle just stepped
    EXPECT_EQ(vic.readRegister(0x1F), c.seen);
    ++lineCycle;
    runLine(0x33);
    EXPECT_EQ(columnsIn(0x33, P(7)), (std::set<int>{60, 61, 62, 63}));
    for (int x = 56; x < 60; ++x)
        EXPECT_EQ(pixel(0x33, x), P(1)) << "column " << x;
    EXPECT_EQ(vic.spriteBgCollision, c.seen == 0x81 ? 0x00 : 0x01);
}

INSTANTIATE_TEST_SUITE_P(Cycles, VicBgCollisionReadWhileHeld,
                         ::testing::Values(HeldBgReadCase{20, 0x80}, // labels before 56
                                           HeldBgReadCase{21, 0x81}, // labels before 64
                                           HeldBgReadCase{40, 0x81}));

// While both registers hold bits the pixels of a line wait for cycle 58;
// a line whose registers start empty is emitted step by step until they
// fill. Both give the same frame row and the same collision bits.
struct DeferralCase {
    const char* name;
    uint16_t x[2];
    uint8_t expand, multicolor, behind; // $D01D, $D01C, $D01B
};

class VicSpriteDeferral : public VicSprites, public ::testing::WithParamInterface<DeferralCase> {
  protected:
    struct Line {
        std::vector<uint16_t> row;
        uint8_t spriteSprite, spriteBg;
    };
    // Raster line $33 with both registers holding bit 7 (sprite 7 is off),
    // or both empty, from cycle 13 on.
    Line paint(uint8_t held) {
        vicRunThrough(0x33, 13);
        vic.spriteSpriteCollision = vic.spriteBgCollision = held;
        runLine(0x33);
        Line line{{}, vic.spriteSpriteCollision, vic.spriteBgCollision};
        for (int x = 0; x < kFrameWidth; ++x)
            line.row.push_back(pixel(0x33, x));
        return line;
    }
};

TEST_P(VicSpriteDeferral, DeferredLineEqualsLineEmittedStepByStep) {
    const DeferralCase& c = GetParam();
    characterUnderSprites();
    for (int cell = 0; cell < 40; ++cell) {
        c64Ram[0x0400 + cell] = 0x01;
        colorRam[cell] = uint8_t(cell & 15);
    }
    showSprite(0, c.x[0], 0x33, 0xF0, 0x3C, 0xA5, 5);
    showSprite(1, c.x[1], 0x33, 0xFF, 0x81, 0x66, 8);
    write(0x1D, c.expand);
    write(0x1C, c.multicolor);
    write(0x1B, c.behind);
    write(0x25, 2);
    write(0x26, 3);
    const Line stepByStep = paint(0);
    const Line deferred = paint(0x80);
    EXPECT_EQ(deferred.row, stepByStep.row);
    EXPECT_EQ(deferred.spriteSprite, stepByStep.spriteSprite | 0x80);
    EXPECT_EQ(deferred.spriteBg, stepByStep.spriteBg | 0x80);
    EXPECT_NE(stepByStep.spriteBg, 0); // the sprites meet the text
}

INSTANTIATE_TEST_SUITE_P(
    Sprites, VicSpriteDeferral,
    ::testing::Values(DeferralCase{"Crossing", {50, 60}, 0x02, 0x02, 0x02},
                      DeferralCase{"ApartAndExpanded", {30, 200}, 0x03, 0x01, 0x01},
                      DeferralCase{"LeftBorderAndCycle58", {4, 0x150}, 0x03, 0x00, 0x02},
                      DeferralCase{"PastTheFrame", {0x100, 0x170}, 0x01, 0x03, 0x00},
                      DeferralCase{"OneWindowApart", {8, 72}, 0x00, 0x00, 0x00}),
    [](const ::testing::TestParamInfo<DeferralCase>& info) { return info.param.name; });

// An X write in chip cycle c (engine cycle c - 1) acts from label P(c) + 1.
// Sprite at X = 200 moved to 300: written in chip cycle 39 (P = 200) the
// sprite has already started at 200; one cycle earlier it starts at 300.
// Once started it is not restarted in the same line.
struct XWriteCase {
    uint16_t engineCycle;
    uint16_t newX;
    int firstColumn;
    int secondColumn; // -1: none
};

class VicSpriteXWrite : public VicSprites, public ::testing::WithParamInterface<XWriteCase> {};

TEST_P(VicSpriteXWrite, MidLineXChangeActsFromTheNextPixel) {
    const XWriteCase& c = GetParam();
    showSprite(0, 200, 100, 0x80);
    vicRunThrough(100, c.engineCycle);
    write(0x00, uint8_t(c.newX));
    write(0x10, uint8_t(c.newX >> 8));
    runLine(100);
    std::set<int> want{c.firstColumn};
    if (c.secondColumn >= 0) want.insert(c.secondColumn);
    EXPECT_EQ(columnsIn(100, P(7)), want);
}

INSTANTIATE_TEST_SUITE_P(Cycles, VicSpriteXWrite,
                         ::testing::Values(XWriteCase{37, 300, 300, -1}, // P = 192
                                           XWriteCase{38, 300, 200, -1}, // P = 200: started
                                           XWriteCase{38, 201, 200, -1}, // not restarted
                                           XWriteCase{30, 150, 150, -1}));

TEST_F(VicSprites, MidSpriteColourWriteActsFromTheNextPixel) {
    showSprite(0, 196, 100, 0xFF, 0xFF);
    vicRunThrough(100, 38); // chip cycle 39, P = 200: the write's access point
    write(0x27, 9);
    runLine(100);
    EXPECT_EQ(columnsIn(100, P(7)), (std::set<int>{196, 197, 198, 199, 200}));
    EXPECT_EQ(pixel(100, 201), P(9));
}

TEST_F(VicSprites, CollisionInterruptsOnceUntilRegisterIsRead) {
    write(0x1A, 0x04);
    showSprite(0, 100, 100, 0x80);
    showSprite(1, 100, 100, 0x80);
    c64Ram[0x0803] = c64Ram[0x0843] = 0x80; // row 1
    c64Ram[0x0806] = c64Ram[0x0846] = 0x80; // row 2
    runLine(100);
    EXPECT_TRUE(cpuC64.irqVic);
    EXPECT_EQ(vic.readRegister(0x19) & 0x86, 0x84); // the raster bit may be latched too
    write(0x19, 0x04);
    runLine(101);
    EXPECT_FALSE(cpuC64.irqVic); // the register was not read: no new event
    EXPECT_EQ(vic.readRegister(0x1E), 0x03);
    runLine(102);
    EXPECT_TRUE(cpuC64.irqVic);
}

TEST_F(VicSprites, CollisionsCanBeSwitchedOff) {
    write(0x1A, 0x06);
    characterUnderSprites();
    theApp.disableSpriteCollision.store(true);
    showSprite(0, 24, 0x33, 0xFF);
    showSprite(1, 24, 0x33, 0xFF, 0, 0, 8);
    runLine(0x33);
    theApp.disableSpriteCollision.store(false);
    EXPECT_EQ(pixel(0x33, 24), P(7)); // painting is unaffected
    EXPECT_EQ(vic.readRegister(0x1E), 0x00);
    EXPECT_EQ(vic.readRegister(0x1F), 0x00);
    EXPECT_FALSE(cpuC64.irqVic);
}

// A Y match while DMA is already on does not restart the sprite.
TEST_F(VicSprites, YMatchDuringDmaDoesNotRestart) {
    showSprite(0, 100, 101, 0);
    for (int r = 0; r < 21; ++r)
        c64Ram[0x0800 + 3 * r] = uint8_t(r + 1);
    vicRunThrough(105, 40);
    write(0x01, 105);
    runLine(106);
    int shown = 0;
    for (int i = 0; i < 8; ++i)
        if (pixel(106, 100 + i) == P(7)) shown |= 0x80 >> i;
    EXPECT_EQ(shown, 6); // row 5, not row 0 again
}
} // namespace
