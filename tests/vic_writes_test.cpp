// Which pixel a colour register write first affects: a CPU write in chip
// cycle c (engine cycle c - 1) changes pixels from label P(c) + 1 on.
#include "vic_fixture.h"

namespace {
// P(c) of chip cycle c in 14..63.
constexpr int slotOfChipCycle(int c) {
    return 8 * (c - 14);
}

struct WriteCase {
    uint16_t reg;
    uint16_t line;
    int chipCycle;
    int firstNew; // label of the first pixel in the new colour
};

class VicColourWrite : public VicTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(VicColourWrite, NewColourFromTheLabelAfterTheWrite) {
    const WriteCase& c = GetParam();
    const uint8_t old = c.reg == 0x20 ? 14 : 6; // the reset's colours
    vicRunThrough(c.line, uint16_t(c.chipCycle - 1));
    write(c.reg, 2);
    vicRunThrough(c.line, kCyclesPerLine - 1);
    EXPECT_EQ(pixel(c.line, c.firstNew - 1), P(old));
    for (int x = c.firstNew; x < c.firstNew + 16 && x < kFrameWidth; ++x)
        EXPECT_EQ(pixel(c.line, x), P(2)) << x;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, VicColourWrite,
    ::testing::Values(WriteCase{0x20, 260, 23, slotOfChipCycle(23) + 1},  // $049, lower border
                      WriteCase{0x20, 260, 58, slotOfChipCycle(58) + 1},  // $161
                      WriteCase{0x21, 0x34, 17, slotOfChipCycle(17) + 1}, // $019, display
                      WriteCase{0x21, 0x34, 30, slotOfChipCycle(30) + 1}));

// Only the pixels that show the register change: a character's
// foreground keeps its own colour.
TEST_F(VicTest, BackgroundWriteLeavesTheForeground) {
    write(0x18, 0x18);
    c64Ram[0x0400 + 4] = 0x01; // column 4: labels 56..63
    colorRam[4] = 6;           // the same colour as the background
    c64Ram[0x2000 + 8 + 1] = 0xF0;
    vicRunThrough(0x34, 19); // chip cycle 20: P = 48
    write(0x21, 2);
    vicRunThrough(0x34, kCyclesPerLine - 1);
    EXPECT_EQ(pixel(0x34, 48), P(6));
    EXPECT_EQ(pixel(0x34, 49), P(2));
    EXPECT_EQ(pixel(0x34, 56), P(6)); // foreground in colour 6
    EXPECT_EQ(pixel(0x34, 60), P(2));
}
} // namespace
