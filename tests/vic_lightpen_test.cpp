// The light pen latch: LP input from CIA 1 PB4, one latch per frame, the
// re-arm at line 0, and the mouse pen of the desktop programs.
#include "cia/cia.h"
#include "host/lightpen.h"
#include "vic_fixture.h"

namespace {
class VicLightPen : public VicTest {
  protected:
    void SetUp() override {
        VicTest::SetUp();
        cia1.reset();
        cia1.writeRegister(0x03, 0x10); // PB4 an output, high
        cia1.writeRegister(0x01, 0x10);
        pullLow(false);
    }
    void TearDown() override {
        cia1.reset();
        theApp.lightPenMouse = false;
        theApp.mousePenDown = false;
        VicTest::TearDown();
    }
    // A CPU write to CIA 1 port B in the cycle just stepped.
    static void pullLow(bool low) {
        --lineCycle;
        cia1.writeRegister(0x01, low ? 0x00 : 0x10);
        ++lineCycle;
    }
};

// Triggers written by the CPU in chip cycle c latch the X counter at the
// start of cycle c + 1, halved, and the raster line of that cycle.
struct TriggerCase {
    uint16_t line;
    uint16_t chipCycle;
    uint8_t lpx;
    uint8_t lpy;
};

class VicLightPenTrigger : public VicLightPen, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(VicLightPenTrigger, LatchesTheBeamPositionOfTheNextCycle) {
    const TriggerCase& c = GetParam();
    vicRunThrough(c.line, uint16_t(c.chipCycle - 1));
    pullLow(true);
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0); // not yet in the write's own cycle
    vicStep();
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0x08);
    EXPECT_EQ(vic.readRegister(0x13), c.lpx);
    EXPECT_EQ(vic.readRegister(0x14), c.lpy);
}

INSTANTIATE_TEST_SUITE_P(Cycles, VicLightPenTrigger,
                         ::testing::Values(TriggerCase{0x100, 20, 0x1E, 0x00},
                                           TriggerCase{0x136, 62, 0xC6, 0x36},
                                           TriggerCase{0x136, 63, 0xCA, 0x37},
                                           TriggerCase{0x050, 13, 0x02, 0x50}));

TEST_F(VicLightPen, LatchesOncePerFrameAndInterrupts) {
    write(0x1A, 0x08);
    vicRunThrough(100, 19);
    pullLow(true);
    vicStep();
    EXPECT_TRUE(cpuC64.irqVic);
    write(0x19, 0x08);
    pullLow(false);
    vicRunThrough(200, 19);
    pullLow(true); // a second edge in the same frame is not seen
    vicStep();
    EXPECT_FALSE(cpuC64.irqVic);
    EXPECT_EQ(vic.readRegister(0x14), 100);
}

// LP held low from line 311 on latches when line 0 re-arms the flip-flop;
// an edge that ends within line 311 is never seen.
TEST_F(VicLightPen, HeldAcrossTheFrameEndLatchesAtLineZero) {
    vicRunThrough(311, 29);
    pullLow(true);
    vicRunThrough(0, 1);
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0x08);
    EXPECT_EQ(vic.readRegister(0x13), 0xD1);
    EXPECT_EQ(vic.readRegister(0x14), 0x00);
}

TEST_F(VicLightPen, EdgeWithinLine311IsNeverSeen) {
    vicRunThrough(311, 29);
    pullLow(true);
    vicRunThrough(311, 40);
    pullLow(false);
    vicRunThrough(5, 0);
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0);
}

// The mouse held over the picture sees the beam at its own column and row.
TEST_F(VicLightPen, MousePenLatchesWhereThePointerIs) {
    theApp.lightPenMouse = true;
    theApp.mousePenColumn = 100;
    theApp.mousePenRow = 50; // raster line 65
    theApp.mousePenDown = true;
    vicRunThrough(65, 25); // label 100 lies in the slot of engine cycle 25
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0);
    vicStep();
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0x08);
    EXPECT_EQ(vic.readRegister(0x13), 50);
    EXPECT_EQ(vic.readRegister(0x14), 65);
}

TEST_F(VicLightPen, MouseIsNoPenWhileTheOptionIsOff) {
    theApp.mousePenColumn = 100;
    theApp.mousePenRow = 50;
    theApp.mousePenDown = true;
    vicRunThrough(70, 0);
    EXPECT_EQ(vic.readRegister(0x19) & 0x08, 0);
}

// The front ends' mouse points reach the frame through the presenter's
// placement: windowed as large as fits in the frame's proportions (bars
// beside it), full screen twice the size in the middle of 800 x 600.
TEST_F(VicLightPen, ClientPointsMapOntoFramePixels) {
    const struct {
        int32_t x, y, width, height;
        bool fullScreen;
    } points[] = {
        {200, 100, 2 * kFrameWidth, 2 * kFrameHeight, false},
        {50 + 200, 100, 2 * kFrameWidth + 100, 2 * kFrameHeight, false}, // bars of 50 beside
        {32 + 200, 29 + 100, 800, 600, true},
    };
    for (const auto& p : points) {
        double x = 0, y = 0;
        clientToFrame(p.x, p.y, p.width, p.height, p.fullScreen, x, y);
        EXPECT_DOUBLE_EQ(x, 100) << p.width << (p.fullScreen ? " full" : "");
        EXPECT_DOUBLE_EQ(y, 50) << p.width << (p.fullScreen ? " full" : "");
    }

    mouseLightPen(true, 100.5, 50.5); // the option is off: nothing
    EXPECT_FALSE(theApp.mousePenDown);
    theApp.lightPenMouse = true;
    mouseLightPen(true, 100.5, 50.5);
    EXPECT_TRUE(theApp.mousePenDown);
    EXPECT_EQ(theApp.mousePenColumn, 100);
    EXPECT_EQ(theApp.mousePenRow, 50);
    mouseLightPen(true, -3, 50); // off the picture: the pen is lifted
    EXPECT_FALSE(theApp.mousePenDown);
}
} // namespace
