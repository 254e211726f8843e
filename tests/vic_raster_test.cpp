// Raster timing: bad lines, BA, the raster interrupt, counters and borders.
#include "core/savestate.h"
#include "vic_fixture.h"

#include <set>
#include <utility>

namespace {
using CycleSet = std::set<std::pair<int, int>>; // (raster line offset, cycle)

// Cycles of lines `line` and `line` + 1 after which BA is low.
CycleSet baLowCycles(uint16_t line) {
    CycleSet low;
    for (int offset = 0; offset < 2; ++offset)
        for (int c = 0; c < kCyclesPerLine; ++c) {
            vicRunThrough(uint16_t(line + offset), uint16_t(c));
            if (vic.baLow) low.insert({offset, c});
        }
    return low;
}

CycleSet cycleRange(int offset, int from, int to) {
    CycleSet s;
    for (int c = from; c <= to; ++c)
        s.insert({offset, c});
    return s;
}

TEST_F(VicTest, YScroll3GivesTwentyFiveBadLinesWithFortyCAccesses) {
    for (int i = 0; i < 1000; ++i)
        c64Ram[0x0400 + i] = uint8_t(i * 7);
    std::vector<int> badLines;
    for (uint16_t line = 1; line < kLinesPerFrame; ++line) {
        vicRunThrough(line, 20);
        if (vic.badLine) badLines.push_back(line);
        if (line == 0x33) {
            vicRunThrough(line, 53);
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ(raster.matrixLine[i], uint8_t(i * 7)) << i;
        }
    }
    std::vector<int> expected;
    for (int line = 0x33; line <= 0xF3; line += 8)
        expected.push_back(line);
    EXPECT_EQ(badLines, expected);
    EXPECT_EQ(vic.vcBase, 1000);
    EXPECT_FALSE(vic.displayState); // idle after the last character row
}

TEST_F(VicTest, BadLineHoldsBaFromCycle11To53) {
    EXPECT_EQ(baLowCycles(0x33), cycleRange(0, 11, 53));
}

struct SpriteBaCase {
    uint8_t enabled;
    CycleSet low;
};

class VicSpriteBa : public VicTest, public ::testing::WithParamInterface<SpriteBaCase> {};

TEST_P(VicSpriteBa, SpriteWindowsHoldBaWithoutGaps) {
    write(0x11, 0x0B); // display off: no bad lines
    for (int n = 0; n < 8; ++n)
        write(uint16_t(1 + 2 * n), 100);
    write(0x15, GetParam().enabled);
    EXPECT_EQ(baLowCycles(100), GetParam().low);
}

CycleSet allEightWindow() {
    CycleSet s = cycleRange(0, 54, 62);
    const CycleSet next = cycleRange(1, 0, 9);
    s.insert(next.begin(), next.end());
    const CycleSet row = cycleRange(1, 54, 62); // the next row's window
    s.insert(row.begin(), row.end());
    return s;
}

CycleSet twoLines(int from, int to) {
    CycleSet s = cycleRange(0, from, to);
    const CycleSet next = cycleRange(1, from, to);
    s.insert(next.begin(), next.end());
    return s;
}

INSTANTIATE_TEST_SUITE_P(Windows, VicSpriteBa,
                         ::testing::Values(SpriteBaCase{0x01, twoLines(54, 58)},
                                           SpriteBaCase{0x07, twoLines(54, 62)},
                                           SpriteBaCase{0xFF, allEightWindow()}));

struct RasterIrqCase {
    uint16_t compare;
    uint16_t line;
    uint16_t cycle;
};

class VicRasterIrq : public VicTest, public ::testing::WithParamInterface<RasterIrqCase> {};

TEST_P(VicRasterIrq, CompareInterruptsOnceAtItsCycle) {
    const RasterIrqCase& c = GetParam();
    vicRunThrough(5, 10);
    write(0x11, uint8_t(0x1B | (c.compare >> 1 & 0x80)));
    write(0x12, uint8_t(c.compare));
    write(0x19, 0xFF); // line 0's compare of the reset value is latched
    write(0x1A, 0x01);
    int steps = 0;
    uint16_t cycle = 0;
    while (!cpuC64.irqVic && steps++ < kCyclesPerLine * kLinesPerFrame) {
        cycle = lineCycle;
        vicStep();
    }
    ASSERT_TRUE(cpuC64.irqVic);
    EXPECT_EQ(vic.rasterLine, c.line);
    EXPECT_EQ(cycle, c.cycle);
    write(0x19, 0x01);
    for (int i = 0; i < 3 * kCyclesPerLine; ++i)
        vicStep();
    EXPECT_FALSE(cpuC64.irqVic);
}

INSTANTIATE_TEST_SUITE_P(Lines, VicRasterIrq,
                         ::testing::Values(RasterIrqCase{0, 0, 1}, RasterIrqCase{100, 100, 0},
                                           RasterIrqCase{311, 311, 0}));

TEST_F(VicTest, YScrollWriteMidLineStartsBadLine) {
    vicRunThrough(0x34, 30);
    ASSERT_FALSE(vic.badLine);
    ASSERT_FALSE(vic.baLow);
    const uint16_t nextVmli = uint16_t(vic.vmli + 1);
    c64Ram[0x0400 + vic.vc + 1] = 0x99;
    write(0x11, 0x1C); // YSCROLL 4 matches line $34
    EXPECT_TRUE(vic.badLine);
    vicStep();
    EXPECT_TRUE(vic.baLow);
    EXPECT_TRUE(vic.displayState);
    EXPECT_EQ(raster.matrixLine[nextVmli], 0x99);
}

struct VerticalBorderCase {
    uint8_t d011;
    int open;  // first line with the border open, -1: never
    int close; // first line with the border closed again
};

class VicVerticalBorder : public VicTest,
                          public ::testing::WithParamInterface<VerticalBorderCase> {};

TEST_P(VicVerticalBorder, OpensAndClosesOnTheRowLines) {
    const VerticalBorderCase& c = GetParam();
    write(0x11, c.d011);
    vicRunThrough(260, 0); // past the bottom line once: the flip-flop is set
    std::vector<int> openLines;
    for (uint16_t line = 1; line < kLinesPerFrame; ++line) {
        vicRunThrough(line, 20);
        if (!raster.vBorder) openLines.push_back(line);
    }
    std::vector<int> expected;
    for (int line = c.open; c.open >= 0 && line < c.close; ++line)
        expected.push_back(line);
    EXPECT_EQ(openLines, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, VicVerticalBorder,
                         ::testing::Values(VerticalBorderCase{0x1B, 51, 251},
                                           VerticalBorderCase{0x13, 55, 247},
                                           VerticalBorderCase{0x0B, -1, 0}));

struct SideBorderCase {
    uint8_t d016;
    int left;  // first column of the window
    int right; // first column of the right border
};

class VicSideBorder : public VicTest, public ::testing::WithParamInterface<SideBorderCase> {};

TEST_P(VicSideBorder, WindowEdgesFallOnTheirColumns) {
    const SideBorderCase& c = GetParam();
    write(0x18, 0x18); // glyphs from blank RAM
    write(0x16, c.d016);
    vicRunThrough(100, 62);
    EXPECT_EQ(pixel(100, c.left - 1), P(14));
    EXPECT_EQ(pixel(100, c.left), P(6));
    EXPECT_EQ(pixel(100, c.right - 1), P(6));
    EXPECT_EQ(pixel(100, c.right), P(14));
}

INSTANTIATE_TEST_SUITE_P(Columns, VicSideBorder,
                         ::testing::Values(SideBorderCase{0x08, 24, 344},
                                           SideBorderCase{0x00, 31, 335}));

TEST_F(VicTest, FramePaintsEveryVisibleColumnAndNothingBeyond) {
    vicRunThrough(0, 2);
    vicRunThrough(0, 1); // a whole frame
    for (size_t i = 0; i < size_t(kFrameWidth) * kFrameHeight; ++i)
        ASSERT_NE(frame[i], kGuard) << "row " << i / kFrameWidth << " column " << i % kFrameWidth;
    for (size_t i = size_t(kFrameWidth) * kFrameHeight; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], kGuard);
}
} // namespace

namespace {
// 38 columns selected after the 40-column compare has been skipped
// (cycle 55 passed with CSEL set, cycle 56 sees it clear): the main border
// stays open through the right border and the next line's left border.
TEST_F(VicTest, SideBorderStaysOpenWhenBothRightComparesAreMissed) {
    write(0x18, 0x18); // glyphs from blank RAM
    vicRunThrough(100, 55);
    write(0x16, 0x00);
    vicRunThrough(100, 56);
    write(0x16, 0x08);
    vicRunThrough(101, 20);
    for (int x = 344; x < kFrameWidth; ++x)
        ASSERT_EQ(pixel(100, x), P(6)) << x;
    for (int x = 0; x < 24; ++x)
        ASSERT_EQ(pixel(101, x), P(6)) << x;
    vicRunThrough(101, 62);
    EXPECT_EQ(pixel(101, 344), P(14)); // closed again on the next line
}

// 24 rows selected between lines 247 and 251: neither bottom compare
// matches, so the vertical border stays open through the lower border.
TEST_F(VicTest, VerticalBorderStaysOpenWhenRowsShrinkBetweenTheBottomLines) {
    vicRunThrough(249, 20);
    write(0x11, 0x13);
    vicRunThrough(252, 20);
    write(0x11, 0x1B);
    for (uint16_t line = 252; line < kLinesPerFrame; ++line) {
        vicRunThrough(line, 62);
        ASSERT_FALSE(raster.vBorder) << line;
    }
    EXPECT_EQ(pixel(280, 100), P(6)); // idle graphics on background colour 0
    EXPECT_EQ(pixel(280, 10), P(14)); // the side border still closes
}

TEST_F(VicTest, CompareBit8WrittenWithCurrentLineInterrupts) {
    write(0x1A, 0x01);
    write(0x12, uint8_t(300 & 0xFF));
    vicRunThrough(300, 20);
    write(0x19, 0xFF); // line 44 has matched on the way
    ASSERT_FALSE(cpuC64.irqVic);
    write(0x11, 0x9B);
    EXPECT_TRUE(cpuC64.irqVic);
    EXPECT_EQ(vic.readRegister(0x19), 0xF1);
}
} // namespace

namespace {
// The display slots of a line without sprites are painted in runs: what a
// state taken between two cycles holds, and what the next register write
// changes, is still the frame painted up to the beam.
TEST_F(VicTest, FrameIsPaintedUpToTheBeamWhenAStateIsTakenOrARegisterWritten) {
    for (int row = 0; row < 8; ++row)
        charRom[row] = 0xF0; // glyph 0: four pixels of colour 1, four of background 6
    std::memset(colorRam, 1, kColorRamSize);
    auto glyph = [&](int x) { return x % 8 < 4 ? P(1) : P(6); };
    vicRunThrough(100, 30); // the slot of cycle 30 covers columns 136-143
    beforeMachineStateSaved();
    for (int x = 40; x < 144; ++x)
        ASSERT_EQ(pixel(100, x), glyph(x)) << x;
    EXPECT_EQ(pixel(100, 144), kGuard);

    vicRunThrough(100, 40); // the slots up to columns 216-223 keep background 6
    write(0x21, 2);
    for (int x = 144; x < 217; ++x)
        ASSERT_EQ(pixel(100, x), glyph(x)) << x;
    vicRunThrough(100, 62);
    EXPECT_EQ(pixel(100, 228), P(2));
    EXPECT_EQ(pixel(100, 224), P(1));
}
} // namespace
