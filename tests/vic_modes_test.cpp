// Pixel output of the eight graphics modes, the idle state and X scroll.
#include "vic_fixture.h"

namespace {
// Lies outside the colours 0 to 15, so a row can tell the raw 0 of an invalid mode from C64 colour
// 0, which the fixture's palette turns into $100.
constexpr int kBlack = -1; // raw pixel 0 of the invalid modes

// One row of the table: two control registers, the bytes of the first cell and the pixels they
// must give. Both lists start at column 24, the left edge of the 40-column window, and are
// compared just as far as they reach, so a longer list also covers part of the second cell.
struct ModeCase {
    const char* name;
    uint8_t d011;
    uint8_t d016;
    // A YSCROLL of 3 matches the low three bits of $33, which makes it a bad line and starts the
    // first row. With YSCROLL 7 the first match comes at $37, so $34 lies inside the open vertical
    // border but still shows idle graphics.
    uint16_t line;               // $33: first character row; $34: idle with YSCROLL 7
    // In the bitmap modes this byte is a pair of colours instead of a character code: $25 gives
    // colour 2 to set bits and 5 to clear ones, so $F0 paints 2, 2, 2, 2, 5, 5, 5, 5.
    uint8_t code;                // video matrix byte of the first cell
    // In multicolour text bit 3 selects a multicolour cell and the low three bits are its colour:
    // 13 paints pattern 11 in colour 5, while 5 leaves the cell hires in colour 5.
    uint8_t colorNybble;         // its colour RAM
    // $81 sets the two outermost pixels of a hires cell. $1B holds the bit pairs 00, 01, 10, 11,
    // so a multicolour cell shows its four colour sources in order, two pixels wide.
    uint8_t graphics;            // glyph row 0 or bitmap byte 0
    std::vector<int> colours;    // from column 24 on: C64 colour, or kBlack
    // Hires pixels are foreground where the bit is set. Of the multicolour pairs 10 and 11 count
    // and 00 and 01 do not, so $1B gives 0, 0, 0, 0, 1, 1, 1, 1. The invalid modes keep this mask
    // although they paint black.
    std::vector<int> foreground; // fgMask from column 24 on
};

class VicMode : public VicTest, public ::testing::WithParamInterface<ModeCase> {};

// Sets up registers and memory before the first cycle runs, lets the VIC paint up to the end of
// the chosen line, then compares the frame buffer and the foreground mask from the same line.
TEST_P(VicMode, FirstCellPaintsItsPixels) {
    const ModeCase& c = GetParam();
    // At $2000 the glyphs come from RAM, where the test can place them; the character ROM shows up
    // at $1000 in this bank.
    write(0x18, 0x18); // matrix $0400, characters and bitmap at $2000
    // Background colour 0 keeps its reset value 6, so the four backgrounds are 6, 2, 3 and 4 and a
    // wrong choice shows up as a wrong colour. Code $C1 in extended colour mode has 11 in its top
    // bits and takes the last one, 4.
    write(0x22, 0x02); // background colours 1..3
    write(0x23, 0x03);
    write(0x24, 0x04);
    write(0x11, c.d011);
    write(0x16, c.d016);
    c64Ram[0x0400] = c.code;
    colorRam[0] = uint8_t(0xF0 | c.colorNybble); // only the low nybble counts
    // Row 0 of the glyph (ECM masks the code to its low six bits), the
    // bitmap's first byte, and the idle fetch address.
    c64Ram[0x2000 + (c.code & ((c.d011 & 0x40) ? 0x3F : 0xFF)) * 8] = c.graphics;
    // A bitmap cell is addressed by its position and not by its code. For code $25 the store above
    // went to $2128, while the first bitmap cell reads $2000.
    if (c.d011 & 0x20) c64Ram[0x2000] = c.graphics;
    c64Ram[0x3FFF] = c.graphics;
    // ECM holds address bits 9 and 10 low, which turns the idle address $3FFF into $39FF.
    c64Ram[0x39FF] = c.graphics;
    // Cycle 62 is the last of the line. Stopping earlier could leave columns unpainted, and
    // running on into the next line would lose the mask checked below.
    vicRunThrough(c.line, 62);
    for (size_t i = 0; i < c.colours.size(); ++i) {
        const uint16_t want = c.colours[i] == kBlack ? 0 : P(c.colours[i]);
        EXPECT_EQ(pixel(c.line, int(24 + i)), want) << c.name << " column " << 24 + i;
    }
    // fgMask is of the line just painted until the next cycle 0.
    for (size_t i = 0; i < c.foreground.size(); ++i)
        EXPECT_EQ(fgMask[24 + i], c.foreground[i]) << c.name << " column " << 24 + i;
}

const int B = kBlack;
// In the first row the ninth entry is column 32, the start of the next cell, whose code 0 has a
// blank glyph. In idle state the matrix and colour data count as 0: set text bits take colour 0
// over background 6, and in the bitmap both colours are 0. X scroll 7 puts seven background pixels
// in front, so the outer pixels of $81 move from columns 24 and 31 to 31 and 38.
INSTANTIATE_TEST_SUITE_P(Modes, VicMode,
                         ::testing::Values(ModeCase{"standard text",
                                                    0x1B,
                                                    0x08,
                                                    0x33,
                                                    0x01,
                                                    1,
                                                    0x81,
                                                    {1, 6, 6, 6, 6, 6, 6, 1, 6},
                                                    {1, 0, 0, 0, 0, 0, 0, 1, 0}},
                                           ModeCase{"multicolour text, hires cell",
                                                    0x1B,
                                                    0x18,
                                                    0x33,
                                                    0x01,
                                                    5,
                                                    0x81,
                                                    {5, 6, 6, 6, 6, 6, 6, 5},
                                                    {1, 0, 0, 0, 0, 0, 0, 1}},
                                           ModeCase{"multicolour text, multicolour cell",
                                                    0x1B,
                                                    0x18,
                                                    0x33,
                                                    0x01,
                                                    13,
                                                    0x1B,
                                                    {6, 6, 2, 2, 3, 3, 5, 5},
                                                    {0, 0, 0, 0, 1, 1, 1, 1}},
                                           ModeCase{"standard bitmap",
                                                    0x3B,
                                                    0x08,
                                                    0x33,
                                                    0x25,
                                                    0,
                                                    0xF0,
                                                    {2, 2, 2, 2, 5, 5, 5, 5},
                                                    {1, 1, 1, 1, 0, 0, 0, 0}},
                                           ModeCase{"multicolour bitmap",
                                                    0x3B,
                                                    0x18,
                                                    0x33,
                                                    0x25,
                                                    7,
                                                    0x1B,
                                                    {6, 6, 2, 2, 5, 5, 7, 7},
                                                    {0, 0, 0, 0, 1, 1, 1, 1}},
                                           ModeCase{"extended colour, code $C1",
                                                    0x5B,
                                                    0x08,
                                                    0x33,
                                                    0xC1,
                                                    1,
                                                    0x81,
                                                    {1, 4, 4, 4, 4, 4, 4, 1},
                                                    {1, 0, 0, 0, 0, 0, 0, 1}},
                                           ModeCase{"invalid text",
                                                    0x5B,
                                                    0x18,
                                                    0x33,
                                                    0x01,
                                                    13,
                                                    0x1B,
                                                    {B, B, B, B, B, B, B, B},
                                                    {0, 0, 0, 0, 1, 1, 1, 1}},
                                           ModeCase{"invalid bitmap",
                                                    0x7B,
                                                    0x08,
                                                    0x33,
                                                    0x25,
                                                    0,
                                                    0xF0,
                                                    {B, B, B, B, B, B, B, B},
                                                    {1, 1, 1, 1, 0, 0, 0, 0}},
                                           ModeCase{"invalid multicolour bitmap",
                                                    0x7B,
                                                    0x18,
                                                    0x33,
                                                    0x25,
                                                    7,
                                                    0x1B,
                                                    {B, B, B, B, B, B, B, B},
                                                    {0, 0, 0, 0, 1, 1, 1, 1}},
                                           ModeCase{"idle, standard text",
                                                    0x1F,
                                                    0x08,
                                                    0x34,
                                                    0x01,
                                                    1,
                                                    0x81,
                                                    {0, 6, 6, 6, 6, 6, 6, 0},
                                                    {1, 0, 0, 0, 0, 0, 0, 1}},
                                           ModeCase{"idle, standard bitmap",
                                                    0x3F,
                                                    0x08,
                                                    0x34,
                                                    0x01,
                                                    1,
                                                    0xF0,
                                                    {0, 0, 0, 0, 0, 0, 0, 0},
                                                    {1, 1, 1, 1, 0, 0, 0, 0}},
                                           ModeCase{
                                               "X scroll 7",
                                               0x1B,
                                               0x0F,
                                               0x33,
                                               0x01,
                                               1,
                                               0x81,
                                               {6, 6, 6, 6, 6, 6, 6, 1, 6, 6, 6, 6, 6, 6, 1},
                                               {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}));

} // namespace

namespace {
TEST_F(VicTest, ModeWritesMidLineAreDecodedFromTheLabelAfterTheWriteAndResetRestoresText) {
    for (int i = 0; i < 40; ++i) {
        c64Ram[0x0400 + i] = 0x01;
        colorRam[i] = 9; // bit 3: multicolour cells once MCM is on
    }
    c64Ram[0x2008] = 0xAA; // row 0 of glyph 1 at $2000 and in the ROM
    charRom[0x0008] = 0xAA;
    write(0x18, 0x18);
    write(0x23, 0x03); // pattern 10 of a multicolour cell
    vicRunThrough(0x33, 25);
    write(0x16, 0x18); // multicolour text from label 97
    vicRunThrough(0x33, 35);
    write(0x11, 0x5B); // and ECM from label 177: an invalid mode, painted black
    vicRunThrough(0x33, 62);
    EXPECT_EQ(pixel(0x33, 95), P(6)); // hires
    EXPECT_EQ(pixel(0x33, 96), P(9)); // the write's own label keeps the old decoder
    EXPECT_EQ(pixel(0x33, 97), P(3)); // pattern 10, its pair aligned to the byte's load
    EXPECT_EQ(pixel(0x33, 104), P(3));
    EXPECT_EQ(pixel(0x33, 176), P(3));
    EXPECT_EQ(pixel(0x33, 177), 0);
    EXPECT_EQ(pixel(0x33, 184), 0);
    vic.reset(); // character set at $1000 (the ROM), standard text
    vicRunThrough(0x33, 62);
    EXPECT_EQ(pixel(0x33, 24), P(9));
    EXPECT_EQ(pixel(0x33, 25), P(6));
}

// A $D011/$D016 write in the middle of a line changes the decoder and the
// load point from the label after the write's own. Every column holds the
// same bytes, so the split line equals a line painted wholly with the old
// value before the first new label and one painted wholly with the new
// value after it, apart from the background gap a later load leaves.
struct SplitCase {
    const char* name;
    uint8_t reg, oldValue, newValue;
    uint16_t cycle;    // engine cycle of the write
    uint16_t firstNew; // first label that differs from the old line
    uint16_t gapEnd;   // [firstNew, gapEnd): background colour 0 (or the sprite)
    bool sprite;       // sprite 0 behind the graphics, over the split
};

class VicModeSplit : public VicTest, public ::testing::WithParamInterface<SplitCase> {
  protected:
    struct Line {
        std::vector<uint16_t> pixels;
        std::vector<uint8_t> foreground;
    };
    // Line $33 with `value` written in `cycle`, or before the line (cycle 0).
    Line paint(const SplitCase& c, uint8_t first, uint8_t value, uint16_t cycle) {
        vic = CVIC{};
        vic.reset();
        lineCycle = 0;
        raster.vBorder = 0;
        mainBorder = 0;
        frameWrap = 0;
        std::fill(frame.begin(), frame.end(), kGuard);
        write(0x18, 0x18); // matrix $0400, characters and bitmap at $2000
        write(0x21, 0x06);
        write(0x22, 0x02);
        write(0x23, 0x03);
        write(c.reg, first);
        if (c.sprite) {
            write(0x00, 90); // X 90..113 over the splits at labels 97..108
            write(0x01, 0x30);
            write(0x27, 0x07);
            write(0x1B, 0x01);
            write(0x15, 0x01);
        }
        vicRunThrough(0x33, cycle);
        write(c.reg, value);
        vicRunThrough(0x33, 62);
        Line line;
        for (int x = 0; x < kFrameWidth; ++x) {
            line.pixels.push_back(pixel(0x33, x));
            line.foreground.push_back(fgMask[x]);
        }
        return line;
    }
};

TEST_P(VicModeSplit, NewModeFromTheLabelAfterTheWrite) {
    const SplitCase& c = GetParam();
    for (int i = 0; i < 40; ++i) {
        c64Ram[0x0400 + i] = 0x41;     // ECM: background 1; bitmap colours 4 and 1
        colorRam[i] = 9;               // multicolour cells with colour 1
        c64Ram[0x2000 + 8 * i] = 0xAC; // bitmap row 0; glyph 1 at $2008, glyph $41 at $2208
    }
    c64Ram[0x2208] = 0xAC;
    c64Ram[0x07F8] = 0xC0; // sprite 0 data at $3000, all set
    std::memset(c64Ram + 0x3000, 0xFF, 63);
    const Line before = paint(c, c.oldValue, c.oldValue, 0);
    const Line after = paint(c, c.newValue, c.newValue, 0);
    const Line split = paint(c, c.oldValue, c.newValue, c.cycle);
    EXPECT_NE(before.pixels[c.firstNew], split.pixels[c.firstNew]) << c.name;
    for (int x = 0; x < kFrameWidth; ++x) {
        const Line& want = x < c.firstNew ? before : after;
        if (x >= c.firstNew && x < c.gapEnd) {
            EXPECT_EQ(split.pixels[x], c.sprite ? P(7) : P(6)) << c.name << " label " << x;
            EXPECT_EQ(split.foreground[x], 0) << c.name << " label " << x;
            continue;
        }
        EXPECT_EQ(split.pixels[x], want.pixels[x]) << c.name << " label " << x;
        EXPECT_EQ(split.foreground[x], want.foreground[x]) << c.name << " label " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Splits, VicModeSplit,
    ::testing::Values(SplitCase{"hires to multicolour text", 0x16, 0x08, 0x18, 25, 97, 97, false},
                      SplitCase{"hires to multicolour text under a sprite behind", 0x16, 0x08, 0x18,
                                25, 97, 97, true},
                      SplitCase{"text to bitmap", 0x11, 0x1B, 0x3B, 30, 137, 137, false},
                      SplitCase{"extended colour on", 0x11, 0x1B, 0x5B, 40, 217, 217, false},
                      // The byte of the slot at 96 loads at 101 instead of 98: the
                      // one before it ends at 97, then the empty shift register.
                      SplitCase{"XSCROLL raised 2 to 5", 0x16, 0x0A, 0x0D, 25, 98, 101, false},
                      SplitCase{"XSCROLL raised under a sprite behind", 0x16, 0x0A, 0x0D, 25, 98,
                                101, true},
                      // It loads at 97, cutting the one before it short.
                      SplitCase{"XSCROLL lowered 6 to 1", 0x16, 0x0E, 0x09, 25, 97, 97, false}));
} // namespace
