// The text modes' and the idle g-accesses, the c-accesses and sprite
// pointers read through pointers aimed
// at bank, $D011 and $D018 writes: they must read what the VIC's plain
// fetch of the same address reads, in every bank and memory setup, with
// the character ROM's window and ECM's address lines.
#include "vic_fixture.h"
#include "video/painters.h" // gAccess is defined there, for the engine to take it in line

namespace {
// A byte for every address that differs between the banks and between RAM
// and the character ROM at the same offset.
void fillDistinct() {
    for (unsigned a = 0; a < kC64RamSize; ++a)
        c64Ram[a] = uint8_t(a * 7 + (a >> 8) * 13 + 1);
    for (unsigned a = 0; a < kCharSize; ++a)
        charRom[a] = uint8_t(~(a * 3 + (a >> 8) * 5));
}
} // namespace

TEST_F(VicTest, TextAndIdleFetchesReadWhatThePlainFetchReads) {
    fillDistinct();
    const uint8_t codes[] = {0x00, 0x3F, 0x40, 0x9C, 0xFF};
    for (uint16_t bank = 0; bank < 4; ++bank) {
        for (uint8_t charSetup = 0; charSetup < 16; charSetup += 2) {
            for (uint8_t ecm : {0x00, 0x40}) {
                write(0x11, uint8_t(0x1B | ecm));
                write(0x18, uint8_t(0x10 | charSetup));
                vic.setBank(bank);    // last: the bank write alone must re-aim
                vic.displayState = 0; // the idle read, $3FFF or $39FF
                raster.gAccess(48);
                EXPECT_EQ(vic.phi1Data, vic.fetch(vic.idleAddress))
                    << "idle, bank " << bank << " ECM " << int(ecm);
                for (uint8_t code : codes) {
                    for (uint8_t row : {0, 5, 7}) {
                        vic.displayState = 1;
                        vic.vmli = 3;
                        vic.rc = row;
                        raster.matrixLine[3] = code;
                        raster.gAccess(48);
                        const uint16_t address =
                            uint16_t((code * 8 + row + vic.charBase) & vic.gAddressMask);
                        EXPECT_EQ(vic.phi1Data, vic.fetch(address))
                            << "bank " << bank << " $D018 " << int(charSetup) << " ECM " << int(ecm)
                            << " code " << int(code) << " RC " << int(row);
                    }
                }
            }
        }
    }
}

// The first bad line ($33 with YSCROLL 3) reads the matrix row at VC 0..39.
TEST_F(VicTest, MatrixFetchReadsWhatThePlainFetchReads) {
    fillDistinct();
    for (uint16_t bank = 0; bank < 4; ++bank) {
        for (unsigned matrix = 0; matrix < 16; ++matrix) {
            write(0x18, uint8_t(matrix << 4 | 0x04));
            vic.setBank(bank);
            vicRunThrough(0x33, 54);
            for (uint16_t i = 0; i < 40; ++i)
                ASSERT_EQ(raster.matrixLine[i], vic.fetch(uint16_t(vic.videoMatrixBase | i)))
                    << "bank " << bank << " matrix " << matrix << " column " << i;
            vicRunThrough(kLastRasterLine, 62); // the next frame's bad line
        }
    }
}
