// Keys as the running machine sees them: a press shorter than the KERNAL's
// scan interval still reaches a 60 Hz scan, and RESTORE pulls the NMI line.
// The scan is our own (tests/asm/key_scan.asm).
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "headless/capture.h"
#include "host/hostclock.h"
#include "host/keyrouter.h"
#include "input/keyboard.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t kCyclesPerFrame = 19656;
constexpr uint16_t kScans = 0xC100, kSeen = 0xC101, kNmis = 0xC102;
constexpr uint16_t kIrq = 0xC040, kNmi = 0xC080;
constexpr uint32_t kVirtualKeyPageUp = 33;

class RunningKeys : public ::testing::Test {
  protected:
    std::vector<uint8_t> savedKernal;
    HostSeam savedHost = host;
    VirtualClock clock;

    void SetUp() override {
        savedKernal.assign(kernalRom, kernalRom + kKernalSize);
        testsupport::installParkingKernal();
        kernalRom[0x1FFA] = uint8_t(kNmi), kernalRom[0x1FFB] = uint8_t(kNmi >> 8);
        kernalRom[0x1FFE] = uint8_t(kIrq), kernalRom[0x1FFF] = uint8_t(kIrq >> 8);
        installHeadlessSeam();
        setHostClock(&clock);
        theApp.resetMachine();
        std::ifstream file(ORVANEL_TEST_BIN_DIR "/key_scan.bin", std::ios::binary);
        const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), {}};
        ASSERT_FALSE(program.empty());
        std::copy(program.begin(), program.end(), c64Ram + 0xC000);
        c64Ram[kScans] = c64Ram[kSeen] = c64Ram[kNmis] = 0;
        cpuC64.pc = 0xC000;
        cpuC64.microOp = MicroOp::Fetch;
        run(3 * kCyclesPerFrame);
        ASSERT_GT(c64Ram[kScans], 0);
    }
    void TearDown() override {
        theApp.stopEmulation();
        theApp.stopAtCycle = 0;
        std::copy(savedKernal.begin(), savedKernal.end(), kernalRom);
        theApp.resetMachine();
        host = savedHost;
        setHostClock(nullptr);
    }

    // The emulation thread runs the given cycles and stops by itself.
    static void run(uint64_t cycles) { testsupport::runSlicesTo(theApp.machineCycles + cycles); }
};
} // namespace

TEST_F(RunningKeys, AFiveMillisecondPressIsSeenByTheScan) {
    // Right after a scan: the next one comes 16.7 ms later, long after the key is let go.
    const uint8_t scans = c64Ram[kScans];
    while (c64Ram[kScans] == scans)
        run(200);
    c64Ram[kSeen] = 0;
    keyRouter::keyDown('A', 30);
    run(4926); // 5 ms
    keyRouter::keyUp('A', 30);
    EXPECT_EQ(c64Ram[kSeen], 0); // no scan came meanwhile
    run(4 * kCyclesPerFrame);
    // Held for two whole frames after the frame it went down in: two scans or more.
    EXPECT_GE(c64Ram[kSeen], 2);
    EXPECT_EQ(keyboard.keyMatrix[matrixEntry(2, 1)].load(), 1); // and let go afterwards
    const uint8_t seen = c64Ram[kSeen];
    run(2 * kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kSeen], seen);
}

TEST_F(RunningKeys, RestorePullsTheNmiLineOncePerPressBesideCia2) {
    keyRouter::keyDown(kVirtualKeyPageUp, 73);
    run(2 * kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kNmis], 1);
    EXPECT_EQ(cia2.readRegister(0x0D) & 0x1F, 0); // no CIA 2 flag: the key's own edge
    for (int i = 0; i < 3; ++i)                   // held, the host repeats the key-down
        keyRouter::keyDown(kVirtualKeyPageUp, 73);
    run(3 * kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kNmis], 1);
    keyRouter::keyUp(kVirtualKeyPageUp, 73);
    keyRouter::keyDown(kVirtualKeyPageUp, 73);
    keyRouter::keyUp(kVirtualKeyPageUp, 73);
    run(2 * kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kNmis], 2);

    // CIA 2 holding the line low (unacknowledged): RESTORE makes no new edge.
    cpuC64.setNmi(NMI_CIA2);
    run(kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kNmis], 3);
    keyRouter::keyDown(kVirtualKeyPageUp, 73);
    keyRouter::keyUp(kVirtualKeyPageUp, 73);
    run(2 * kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kNmis], 3);
    cpuC64.clearNmi(NMI_CIA2);
    keyRouter::keyDown(kVirtualKeyPageUp, 73);
    keyRouter::keyUp(kVirtualKeyPageUp, 73);
    run(2 * kCyclesPerFrame);
    EXPECT_EQ(c64Ram[kNmis], 4);
}
