// The VIC's φ1 accesses as the CPU sees them on the open bus at $DE00.
#include "vic_fixture.h"

#include <vector>

namespace {
constexpr uint8_t kIdle = 0xFF;    // the byte at $3FFF
constexpr uint8_t kRefresh = 0x55; // the refresh page $3F00-$3FFE
constexpr uint8_t kEcmIdle = 0xAA; // the ECM idle g-access at $39FF

// Expected φ1 bytes of chip cycles 1..63 of a line in idle state with all
// sprites off: pointers of sprites 3-7, refresh, 40 idle g-accesses, the two
// idle slots, pointers of sprites 0-2; the sprites' φ1 data slots are idle
// reads.
std::vector<uint8_t> idleLineBytes() {
    std::vector<uint8_t> bytes;
    for (uint8_t n = 3; n <= 7; ++n)
        bytes.insert(bytes.end(), {n, kIdle});
    bytes.insert(bytes.end(), 5, kRefresh);
    bytes.insert(bytes.end(), 40, kEcmIdle);
    bytes.insert(bytes.end(), 2, kIdle);
    for (uint8_t n = 0; n <= 2; ++n)
        bytes.insert(bytes.end(), {n, kIdle});
    return bytes;
}
} // namespace

TEST_F(VicTest, OpenBusReadsThePhi1ByteOfEveryCycleOfAnIdleLine) {
    std::memset(c64Ram + 0x3F00, kRefresh, 0xFF);
    c64Ram[0x3FFF] = kIdle;
    c64Ram[0x39FF] = kEcmIdle;
    for (uint8_t n = 0; n < 8; ++n)
        c64Ram[0x07F8 + n] = n; // matrix at $0400 after reset
    write(0x11, 0x40);          // ECM on, display off: no bad line, idle state
    const bool savedId = theApp.idRegistersEnabled;
    theApp.idRegistersEnabled = false;
    cpuC64.updateBanking(); // I/O visible: the port lines all read high here

    vicRunThrough(100, kCyclesPerLine - 1);
    std::vector<uint8_t> seen;
    for (int c = 0; c < kCyclesPerLine; ++c) {
        vicStep();
        seen.push_back(cpuC64.read(0xDE00));
    }
    EXPECT_EQ(seen, idleLineBytes());
    theApp.idRegistersEnabled = savedId;
}

TEST_F(VicTest, RefreshCounterRestartsAtFFInLineZero) {
    for (int i = 0; i < 0x100; ++i)
        c64Ram[0x3F00 + i] = uint8_t(i);
    vicRunThrough(0, 9);
    std::vector<uint8_t> seen;
    for (int line = 0; line < 2; ++line)
        for (int c = 10; c < 15; ++c) {
            vicRunThrough(uint16_t(line), uint16_t(c));
            seen.push_back(vic.phi1Data);
        }
    EXPECT_EQ(seen,
              (std::vector<uint8_t>{0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 0xF6}));
}

TEST_F(VicTest, OpenBusCarriesCharacterDataOnADisplayLine) {
    for (int i = 0; i < 40; ++i)
        c64Ram[0x0400 + i] = uint8_t(i); // character codes 0..39
    for (int i = 0; i < 40 * 8; ++i)
        charRom[i] = uint8_t(i / 8 + 0x80); // each glyph row: code + $80
    vicRunThrough(0x33, 15);                // first bad line, g-access 0 (row 0)
    EXPECT_EQ(vic.phi1Data, 0x80);
    vicRunThrough(0x33, 54); // g-access 39
    EXPECT_EQ(vic.phi1Data, 0x80 + 39);
}
