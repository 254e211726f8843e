// The VIC register file, interrupt latch, bank and fetch path.
#include "vic_fixture.h"

namespace {
// The register is an offset from $D000. The written value is an int so that -1 can stand apart
// from the byte values 0 to 255.
struct RegisterCase {
    uint16_t reg;
    int written; // -1: read right after reset
    uint8_t expected;
};

class VicRegisterRead : public VicTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(VicRegisterRead, ReadsBackAsTheChipDoes) {
    const RegisterCase& c = GetParam();
    if (c.written >= 0) write(c.reg, uint8_t(c.written));
    EXPECT_EQ(vic.readRegister(c.reg), c.expected) << "register $" << std::hex << c.reg;
}

// Bits without storage read as 1: colour 14 in $20 gives $FE, and 0 written to $16 gives $C0.
// After reset bit 7 of $11 and the $37 in $12 together make line $137, which is 311. The collision
// register $1E ignores the $FF written to it.
INSTANTIATE_TEST_SUITE_P(
    Table, VicRegisterRead,
    ::testing::Values(RegisterCase{0x11, -1, 0x9B}, // raster bit 8: line 311
                      RegisterCase{0x12, -1, 0x37}, RegisterCase{0x16, -1, 0xC8},
                      RegisterCase{0x18, -1, 0x15}, RegisterCase{0x19, -1, 0x70},
                      RegisterCase{0x1A, -1, 0xF0}, RegisterCase{0x20, -1, 0xFE},
                      RegisterCase{0x21, -1, 0xF6}, RegisterCase{0x2F, -1, 0xFF},
                      RegisterCase{0x3F, -1, 0xFF},
                      RegisterCase{0x40, 0x5A, 0x5A}, // mirror of $D000
                      RegisterCase{0x10, 0xA5, 0xA5},
                      RegisterCase{0x13, 0x12, 0x00}, // the light pen latch: not writable
                      RegisterCase{0x16, 0x00, 0xC0}, RegisterCase{0x18, 0x00, 0x01},
                      RegisterCase{0x1A, 0xFF, 0xFF}, RegisterCase{0x1E, 0xFF, 0x00},
                      RegisterCase{0x25, 0x07, 0xF7}, RegisterCase{0x2E, 0x13, 0xF3},
                      RegisterCase{0x30, 0x12, 0xFF}));

// Bit 1 of $10 is the ninth X bit of sprite 1: $100 + $34 = $134. The colour keeps the low nybble,
// so $1F becomes $0F.
TEST_F(VicTest, RegisterWritesSetSpriteFields) {
    write(0x02, 0x34);
    write(0x03, 0x56);
    write(0x10, 0x02);
    write(0x15, 0x02);
    write(0x1C, 0x02);
    write(0x28, 0x1F);
    EXPECT_EQ(vic.sprites[1].xPos, 0x134);
    EXPECT_EQ(vic.sprites[1].yPos, 0x56);
    EXPECT_TRUE(vic.sprites[1].enabled && vic.sprites[1].multicolor);
    EXPECT_FALSE(vic.sprites[0].enabled);
    EXPECT_EQ(vic.sprites[1].color, 0x0F);
}

TEST_F(VicTest, CollisionRegistersClearWhenRead) {
    vic.spriteSpriteCollision = 0x03;
    vic.spriteBgCollision = 0x10;
    // The read itself clears the register, so the order and number of these reads matter.
    EXPECT_EQ(vic.readRegister(0x1E), 0x03);
    EXPECT_EQ(vic.readRegister(0x1E), 0x00);
    EXPECT_EQ(vic.readRegister(0x1F), 0x10);
    EXPECT_EQ(vic.readRegister(0x1F), 0x00);
}

// $72 is the unused bits $70 plus the latched source $02; bit 7 stays clear because the source is
// not enabled.
TEST_F(VicTest, MaskedSourceLatchesWithoutInterrupt) {
    vic.raiseIrq(VIC_IRQ_SPRITE_BG);
    EXPECT_EQ(vic.readRegister(0x19), 0x72);
    EXPECT_FALSE(cpuC64.irqVic);
}

// The interrupt line follows latch and mask together, so a write to $1A alone can assert or
// release it. The latch survives: $F4 drops to $74, losing just bit 7.
TEST_F(VicTest, EnablingPendingSourceAssertsAndDisablingReleases) {
    vic.raiseIrq(VIC_IRQ_SPRITE_SPRITE);
    write(0x1A, 0x04);
    EXPECT_EQ(vic.readRegister(0x19), 0xF4);
    EXPECT_TRUE(cpuC64.irqVic);
    write(0x1A, 0x00);
    EXPECT_EQ(vic.readRegister(0x19), 0x74);
    EXPECT_FALSE(cpuC64.irqVic);
}

TEST_F(VicTest, AcknowledgingOneSourceKeepsLineForAnotherPending) {
    write(0x1A, 0x05);
    vic.raiseIrq(VIC_IRQ_RASTER);
    vic.raiseIrq(VIC_IRQ_SPRITE_SPRITE);
    // Writing a 1 clears that latch bit, and the sprite source $04 stays pending.
    write(0x19, 0x01);
    EXPECT_EQ(vic.readRegister(0x19), 0xF4);
    EXPECT_TRUE(cpuC64.irqVic);
    write(0x19, 0x04);
    EXPECT_EQ(vic.readRegister(0x19), 0x70);
    EXPECT_FALSE(cpuC64.irqVic);
}

TEST_F(VicTest, CompareWrittenWithCurrentLineInterruptsOnce) {
    write(0x1A, 0x01);
    vicRunThrough(100, 20);
    write(0x12, 100);
    EXPECT_TRUE(cpuC64.irqVic);
    write(0x19, 0x01);
    // The compare value already equals the current line, so writing it again is no new match and
    // the acknowledged latch stays clear.
    write(0x12, 100);
    EXPECT_FALSE(cpuC64.irqVic);
    EXPECT_EQ(vic.readRegister(0x19), 0x70);
}

// The same address $1800 leads to ROM offset $800 in bank 2, but to RAM at $4000 + $1800 = $5800
// in bank 1 and $C000 + $1800 = $D800 in bank 3.
TEST_F(VicTest, FetchSeesCharRomOnlyInBanks0And2) {
    charRom[0x800] = 0xC8;
    c64Ram[0x5800] = 0x58;
    c64Ram[0xD800] = 0xD8;
    vic.setBank(2);
    EXPECT_EQ(vic.fetch(0x1800), 0xC8);
    vic.setBank(1);
    EXPECT_EQ(vic.fetch(0x1800), 0x58);
    vic.setBank(3);
    EXPECT_EQ(vic.fetch(0x1800), 0xD8);
}

TEST_F(VicTest, SettingBankKeepsMemorySetup) {
    // The high nybble 3 puts the matrix at $0C00 and bit 3 the characters at $2000. Both are
    // offsets within the bank, so changing the bank leaves them alone. Bit 0 reads back as 1,
    // hence $39.
    write(0x18, 0x38);
    vic.setBank(1);
    EXPECT_EQ(vic.bankBase, 0x4000);
    EXPECT_EQ(vic.videoMatrixBase, 0x0C00);
    EXPECT_EQ(vic.charBase, 0x2000);
    EXPECT_EQ(vic.readRegister(0x18), 0x39);
}

TEST_F(VicTest, ClearingYExpandBitSetsFlipFlop) {
    write(0x17, 0x01);
    // Cleared by hand while the expand bit is set, so that the 1 found below must come from the
    // second register write.
    vic.sprites[0].yExpandFF = 0;
    vic.sprites[0].displayOn = 1;
    write(0x17, 0x00);
    EXPECT_EQ(vic.sprites[0].yExpandFF, 1);
}

TEST_F(VicTest, DenOnLine30EnablesBadLinesForTheFrame) {
    write(0x11, 0x0B); // DEN off
    vicRunThrough(0x30, 20);
    EXPECT_FALSE(vic.badLineEnable);
    // DEN is on just between these two writes, with no cycle run, so the register write itself has
    // to set the enable. It then holds with DEN off again, and YSCROLL 3 makes $33 a bad line.
    write(0x11, 0x1B);
    write(0x11, 0x0B);
    EXPECT_TRUE(vic.badLineEnable);
    vicRunThrough(0x33, 20);
    EXPECT_TRUE(vic.badLine);
}
} // namespace
