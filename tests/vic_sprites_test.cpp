// Sprite DMA and rows, placement, priority and collisions.
#include "vic_fixture.h"

#include <set>

namespace {
class VicSprites : public VicTest {
  protected:
    // Latches a row for sprite n as cycle 56 would, for the painting in cycle 59.
    static void placeSprite(int n, uint16_t x, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t colour) {
        VicSprite& s = vic.sprites[n];
        s.displayLine = 1;
        s.xPos = x;
        s.shift[0] = b0;
        s.shift[1] = b1;
        s.shift[2] = b2;
        s.color = colour;
    }

    // Runs line `line` up to its sprite painting, lets `latch` place the
    // sprites, then paints them.
    template <typename Latch> static void paintLine(uint16_t line, Latch latch) {
        vicRunThrough(line, 58);
        latch();
        vicStep(); // cycle 59: drawSprites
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
    c64Ram[0x07F8] = 0x0D; // sprite 0 data at $0340
    for (int r = 0; r < 21; ++r)
        c64Ram[0x0340 + 3 * r] = uint8_t(r + 1);
    write(0x01, 100);
    write(0x15, 0x01);
    if (expand) write(0x17, 0x01); // without it reset's flip-flop state must do
    for (uint16_t line = 95; line < 150; ++line) {
        if (line == lastLine) {
            vicRunThrough(line, 14);
            EXPECT_TRUE(vic.sprites[0].dma);
            vicRunThrough(line, 15);
            EXPECT_FALSE(vic.sprites[0].dma); // all 63 bytes read
        }
        vicRunThrough(line, 59);
        const int shown = vic.sprites[0].displayLine ? vic.sprites[0].shift[0] : 0;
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
    paintLine(100, [&] {
        placeSprite(0, c.x, c.bytes[0], c.bytes[1], c.bytes[2], 1);
        vic.sprites[0].xExpand = c.xExpand;
        vic.sprites[0].multicolor = c.multicolor;
    });
    std::set<int> columns;
    for (int x = 0; x < kFrameWidth; ++x)
        if (spriteMask[x] & 1) columns.insert(x);
    EXPECT_EQ(columns, c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, VicSpritePlacement,
    ::testing::Values(
        PlacementCase{24, 0, 0, {0x80, 0x00, 0x01}, {24, 47}},
        PlacementCase{24, 1, 0, {0x80, 0x00, 0x01}, {24, 25, 70, 71}},
        PlacementCase{500, 0, 0, {0xF8, 0x00, 0x00}, {0}},
        PlacementCase{24, 0, 1, {0x40, 0x00, 0x03}, {24, 25, 46, 47}},
        PlacementCase{360, 0, 0, {0xFF, 0x00, 0x00}, {360, 361, 362, 363, 364, 365, 366, 367}}));

TEST_F(VicSprites, MulticolorSpriteTakesItsThreeColours) {
    write(0x25, 0x0A);
    write(0x26, 0x0B);
    paintLine(100, [] {
        placeSprite(0, 100, 0x1B, 0x00, 0x00, 0x0C);
        vic.sprites[0].multicolor = 1;
    });
    EXPECT_EQ(pixel(100, 100), P(6)); // 00: transparent
    EXPECT_EQ(pixel(100, 102), P(0x0A));
    EXPECT_EQ(pixel(100, 104), P(0x0C));
    EXPECT_EQ(pixel(100, 106), P(0x0B));
}

TEST_F(VicSprites, BehindSpriteHidesUnderForegroundButCollides) {
    characterUnderSprites();
    paintLine(0x33, [] {
        placeSprite(0, 24, 0xFF, 0x00, 0x00, 7);
        vic.sprites[0].behindBg = 1;
    });
    EXPECT_EQ(pixel(0x33, 24), P(1));
    EXPECT_EQ(pixel(0x33, 28), P(7));
    EXPECT_EQ(vic.readRegister(0x1F), 0x01);
}

TEST_F(VicSprites, FrontSpriteCoversForeground) {
    characterUnderSprites();
    paintLine(0x33, [] { placeSprite(2, 24, 0x80, 0x00, 0x00, 7); });
    EXPECT_EQ(pixel(0x33, 24), P(7));
    EXPECT_EQ(vic.readRegister(0x1F), 0x04);
}

TEST_F(VicSprites, MulticolorBackgroundPatternNeitherHidesNorCollides) {
    characterUnderSprites(0x18, 0x09, 0x55); // pattern 01 in every pair
    paintLine(0x33, [] {
        placeSprite(0, 24, 0xFF, 0x00, 0x00, 7);
        vic.sprites[0].behindBg = 1;
    });
    EXPECT_EQ(pixel(0x33, 24), P(7));
    EXPECT_EQ(vic.readRegister(0x1F), 0x00);
}

TEST_F(VicSprites, FrontSpriteIsOnTopOfBehindSpriteWhateverTheNumbers) {
    characterUnderSprites();
    paintLine(0x33, [] {
        placeSprite(3, 28, 0xF0, 0x00, 0x00, 3);
        vic.sprites[3].behindBg = 1;
        placeSprite(5, 28, 0xF0, 0x00, 0x00, 5);
        placeSprite(6, 28, 0xF0, 0x00, 0x00, 8); // same group: the lower number wins
    });
    EXPECT_EQ(pixel(0x33, 28), P(5));
    EXPECT_EQ(vic.readRegister(0x1E), 0x68);
}

TEST_F(VicSprites, SpritesInTheSideBorderAreHiddenButCollide) {
    paintLine(100, [] {
        placeSprite(0, 8, 0xFF, 0x00, 0x00, 7);
        placeSprite(1, 12, 0xFF, 0x00, 0x00, 8);
    });
    for (int x = 8; x < 20; ++x)
        EXPECT_EQ(pixel(100, x), P(14)) << x;
    EXPECT_EQ(vic.readRegister(0x1E), 0x03);
}

TEST_F(VicSprites, CollisionInterruptsOnceUntilRegisterIsRead) {
    write(0x1A, 0x04);
    const auto overlap = [](int a, int b) {
        return [=] {
            placeSprite(a, 100, 0xFF, 0x00, 0x00, 7);
            placeSprite(b, 104, 0xFF, 0x00, 0x00, 8);
        };
    };
    paintLine(100, overlap(0, 1));
    EXPECT_TRUE(cpuC64.irqVic);
    EXPECT_EQ(vic.readRegister(0x19) & 0x86, 0x84); // the raster bit may be latched too
    write(0x19, 0x04);
    paintLine(101, overlap(1, 2));
    EXPECT_FALSE(cpuC64.irqVic);
    EXPECT_EQ(vic.readRegister(0x1E), 0x07); // accumulated; the read clears it
    paintLine(102, overlap(0, 1));
    EXPECT_TRUE(cpuC64.irqVic);
}

TEST_F(VicSprites, CollisionsCanBeSwitchedOff) {
    write(0x1A, 0x06);
    characterUnderSprites();
    theApp.disableSpriteCollision.store(true);
    paintLine(0x33, [] {
        placeSprite(0, 24, 0xFF, 0x00, 0x00, 7);
        placeSprite(1, 24, 0xFF, 0x00, 0x00, 8);
    });
    theApp.disableSpriteCollision.store(false);
    EXPECT_EQ(pixel(0x33, 24), P(7)); // painting is unaffected
    EXPECT_EQ(vic.readRegister(0x1E), 0x00);
    EXPECT_EQ(vic.readRegister(0x1F), 0x00);
    EXPECT_FALSE(cpuC64.irqVic);
}
} // namespace
