// The 6526 engine driven directly, one clock() per machine step: a register
// write "in step n" happens after that step's clock(), as the CPU's part of
// the step does.
#include "cia/cia.h"
#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "input/keyboard.h"
#include "video/vic.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The engine alone, with its interrupt output counted instead of wired.
class ProbeCia : public CCIA {
  public:
    void releaseInterrupt() override { ++releases; }
    void assertInterrupt() override { ++asserts; }
    int asserts = 0;
    int releases = 0;
};

struct Write {
    int step;
    uint8_t reg, value;
};

struct TimerCase {
    const char* name;
    std::vector<Write> writes;
    bool timerB;
    std::vector<int> counter; // after the clock of steps 1, 2, ...
    std::string underflows;   // 'U' where the timer underflowed in that step
    int controlAfter = -1;    // the timer's control register read at the end, if given
};

// Latch high written while stopped loads the counter two steps later.
const std::vector<Write> kLatch3 = {{0, 4, 3}, {0, 5, 0}};

const TimerCase kTimerCases[] = {
    {"StartWaitsTwoStepsThenUnderflowsEveryLatchPlusOne",
     {{0, 4, 3}, {0, 5, 0}, {3, 14, 0x01}},
     false,
     {0, 3, 3, 3, 3, 2, 1, 3, 3, 2, 1, 3},
     ".......U...U"},
    {"ForceLoadReloadsAndSkipsOneDecrement",
     {{0, 4, 10}, {0, 5, 0}, {2, 14, 0x01}, {5, 4, 20}, {5, 14, 0x11}},
     false,
     {0, 10, 10, 10, 9, 8, 20, 20, 19},
     "........."},
    {"LatchZeroUnderflowsEveryStep",
     {{0, 4, 0}, {0, 5, 0}, {0, 14, 0x01}},
     false,
     {0, 0, 0, 0, 0},
     ".UUUU"},
    {"LatchOneUnderflowsEverySecondStep",
     {{0, 4, 1}, {0, 5, 0}, {0, 14, 0x01}},
     false,
     {0, 1, 1, 1, 1, 1},
     ".U.U.U"},
    {"OneShotStopsWithTheCounterReloaded",
     {{0, 4, 2}, {0, 5, 0}, {2, 14, 0x09}},
     false,
     {0, 2, 2, 2, 1, 2, 2, 2, 2, 2},
     ".....U....",
     0x08},
    {"StopTakesEffectAfterTwoMoreDecrements",
     {{0, 4, 10}, {0, 5, 0}, {2, 14, 0x01}, {6, 14, 0x00}},
     false,
     {0, 10, 10, 10, 9, 8, 7, 6, 6, 6},
     ".........."},
    {"StopCanStillUnderflowInTheNextStep",
     {{0, 4, 3}, {0, 5, 0}, {2, 14, 0x01}, {6, 14, 0x00}},
     false,
     {0, 3, 3, 3, 2, 1, 3, 3, 3},
     "......U.."},
    {"LatchWriteInTheReloadStepAlsoWritesTheCounter",
     {{0, 4, 3}, {0, 5, 0}, {2, 14, 0x01}, {7, 4, 7}},
     false,
     {0, 3, 3, 3, 2, 1, 3, 7, 6},
     "......U.."},
    {"LatchHighWriteWhileRunningChangesOnlyTheLatch",
     {{0, 4, 3}, {0, 5, 0}, {2, 14, 0x01}, {5, 5, 1}},
     false,
     {0, 3, 3, 3, 2, 1, 0x103, 0x103, 0x102},
     "......U.."},
    {"TimerBCountsTimerAUnderflows",
     {{0, 4, 1}, {0, 5, 0}, {0, 6, 2}, {0, 7, 0}, {0, 15, 0x41}, {0, 14, 0x01}},
     true,
     {0, 2, 2, 1, 1, 0, 2, 2, 2, 1, 1, 0, 2},
     "......U.....U"},
    {"TimerBOneShotFromTheSystemClock",
     {{0, 6, 1}, {0, 7, 0}, {2, 15, 0x09}},
     true,
     {0, 1, 1, 1, 1, 1, 1},
     "....U..",
     0x08},
};

class CiaTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(CiaTimer, FollowsTheCycleTrace) {
    const TimerCase& c = GetParam();
    ProbeCia cia;
    cia.reset();
    const uint8_t flag = c.timerB ? 0x02 : 0x01;
    auto writesAt = [&](int step) {
        for (const Write& w : c.writes)
            if (w.step == step) cia.writeRegister(w.reg, w.value);
    };
    writesAt(0);
    std::vector<int> counter;
    std::string underflows;
    for (int step = 1; step <= int(c.counter.size()); ++step) {
        cia.clock();
        counter.push_back(c.timerB ? cia.timerBCounter : cia.timerACounter);
        underflows += (cia.icrFlags & flag) ? 'U' : '.';
        cia.icrFlags = 0;
        writesAt(step);
    }
    EXPECT_EQ(counter, c.counter);
    EXPECT_EQ(underflows, c.underflows);
    if (c.controlAfter >= 0) {
        EXPECT_EQ(cia.readRegister(c.timerB ? 15 : 14), c.controlAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CiaTimer, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CiaEngine : public ::testing::Test {
  protected:
    void SetUp() override { cia.reset(); }
    // Timer A (or B) with the given latch, loaded, started in the last step.
    void startTimer(bool timerB, uint8_t latch, uint8_t control) {
        cia.writeRegister(timerB ? 6 : 4, latch);
        cia.writeRegister(timerB ? 7 : 5, 0);
        cia.clock();
        cia.clock();
        cia.writeRegister(timerB ? 15 : 14, control);
    }
    // Clocks until the timer's flag bit appears; returns the steps taken.
    int clockToUnderflow(uint8_t flag) {
        for (int step = 1; step < 100; ++step) {
            cia.clock();
            if (cia.icrFlags & flag) return step;
        }
        return -1;
    }
    ProbeCia cia;
};

TEST_F(CiaEngine, ControlRegistersReadBackWithoutTheForceLoadBit) {
    cia.writeRegister(14, 0xFF);
    cia.writeRegister(15, 0xFF);
    EXPECT_EQ(cia.readRegister(14), 0xEF);
    EXPECT_EQ(cia.readRegister(15), 0xEF);
}

TEST_F(CiaEngine, UnmaskedUnderflowRaisesTheOutputOneStepLater) {
    cia.writeRegister(13, 0x81);
    startTimer(false, 2, 0x01);
    ASSERT_GT(clockToUnderflow(0x01), 0);
    EXPECT_FALSE(cia.interruptAsserted);
    cia.clock();
    EXPECT_TRUE(cia.interruptAsserted);
    EXPECT_EQ(cia.asserts, 1);
    EXPECT_EQ(cia.readRegister(13), 0x81);
    EXPECT_FALSE(cia.interruptAsserted);
    EXPECT_EQ(cia.releases, 1);
    EXPECT_EQ(cia.readRegister(13), 0x00); // read-and-clear
}

TEST_F(CiaEngine, ReadBeforeTheRiseReturnsTheSourceAndCancelsIt) {
    cia.writeRegister(13, 0x81);
    startTimer(false, 2, 0x01);
    ASSERT_GT(clockToUnderflow(0x01), 0);
    EXPECT_EQ(cia.readRegister(13), 0x01);
    cia.clock();
    cia.clock();
    EXPECT_FALSE(cia.interruptAsserted);
    EXPECT_EQ(cia.asserts, 0);
}

TEST_F(CiaEngine, ReadOneStepBeforeTimerBUnderflowLosesTheFlagButNotTheInterrupt) {
    cia.writeRegister(13, 0x82);
    startTimer(true, 3, 0x01);
    // Find the underflow step, then replay it with a read in the step before.
    const int steps = clockToUnderflow(0x02);
    ASSERT_GT(steps, 1);
    cia.reset();
    cia.writeRegister(13, 0x82);
    startTimer(true, 3, 0x01);
    for (int step = 1; step < steps; ++step)
        cia.clock();
    cia.readRegister(13);
    cia.clock(); // the underflow
    EXPECT_EQ(cia.timerBCounter, 3);
    EXPECT_EQ(cia.icrFlags & 0x02, 0);
    cia.clock();
    EXPECT_TRUE(cia.interruptAsserted);
    EXPECT_EQ(cia.readRegister(13), 0x80);
}

TEST_F(CiaEngine, EnablingAPendingSourceRaisesTheOutputTwoStepsLater) {
    startTimer(false, 2, 0x01);
    ASSERT_GT(clockToUnderflow(0x01), 0);
    cia.clock();
    EXPECT_FALSE(cia.interruptAsserted);
    cia.writeRegister(13, 0x81);
    cia.clock();
    EXPECT_FALSE(cia.interruptAsserted);
    cia.clock();
    EXPECT_TRUE(cia.interruptAsserted);
    cia.writeRegister(13, 0x01); // clearing the mask leaves a raised output alone
    EXPECT_TRUE(cia.interruptAsserted);
}

struct PortBOutputCase {
    const char* name;
    bool timerB;
    uint8_t control;
    std::string levels; // the timer's port B bit after each step, from the start
};

// Latch 2: started in step 0, underflows in steps 4, 7, 10.
const PortBOutputCase kPortBOutputCases[] = {
    {"Pb6PulsesForOneStepPerUnderflow", false, 0x03, "0000100100100"},
    {"Pb6TogglesAndStartsHigh", false, 0x07, "1111000111000"},
    {"Pb7PulsesForOneStepPerUnderflow", true, 0x03, "0000100100100"},
    {"Pb7TogglesAndStartsHigh", true, 0x07, "1111000111000"},
};

class CiaPortBOutput : public ::testing::TestWithParam<PortBOutputCase> {};

TEST_P(CiaPortBOutput, ShowsTheTimerOnItsPortBBit) {
    const PortBOutputCase& c = GetParam();
    ProbeCia cia;
    cia.reset();
    const uint8_t bit = c.timerB ? 0x80 : 0x40;
    cia.writeRegister(c.timerB ? 6 : 4, 2);
    cia.writeRegister(c.timerB ? 7 : 5, 0);
    cia.clock();
    cia.clock();
    cia.writeRegister(c.timerB ? 15 : 14, c.control);
    std::string levels;
    levels += (cia.portBOut & bit) ? '1' : '0';
    for (size_t step = 1; step < c.levels.size(); ++step) {
        cia.clock();
        EXPECT_EQ(cia.portBOut | bit, 0xFF); // the other lines stay pulled-up inputs
        levels += (cia.portBOut & bit) ? '1' : '0';
    }
    EXPECT_EQ(levels, c.levels);
}

INSTANTIATE_TEST_SUITE_P(Cases, CiaPortBOutput, ::testing::ValuesIn(kPortBOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HourCase {
    uint8_t before, after; // hours register around xx:59:59.9
};

// Hours count 00..11 and flip the PM flag when 11 passes; an hour written
// past 11 (12 to 19) also wraps to 00 instead of carrying into bit 5.
const HourCase kHourCases[] = {
    {0x09, 0x10}, {0x11, 0x80}, {0x91, 0x00}, {0x89, 0x90}, {0x12, 0x80}, {0x19, 0x80},
};

class CiaHour : public ::testing::TestWithParam<HourCase> {};

TEST_P(CiaHour, PassesTheFullHour) {
    ProbeCia cia;
    cia.reset();
    cia.writeRegister(14, 0x80);
    cia.writeRegister(11, GetParam().before);
    cia.writeRegister(10, 0x59);
    cia.writeRegister(9, 0x59);
    cia.writeRegister(8, 0x09);
    cia.tickTimeOfDay();
    EXPECT_EQ(cia.readRegister(11), GetParam().after);
    EXPECT_EQ(cia.readRegister(10), 0x00);
    EXPECT_EQ(cia.readRegister(9), 0x00);
    EXPECT_EQ(cia.readRegister(8), 0x00);
}

INSTANTIATE_TEST_SUITE_P(Hours, CiaHour, ::testing::ValuesIn(kHourCases));

TEST_F(CiaEngine, AlarmIsComparedOnlyWhenTheClockAdvances) {
    cia.writeRegister(14, 0x80);
    cia.writeRegister(15, 0x80);
    cia.writeRegister(8, 0x01); // alarm 00:00:00.1
    cia.writeRegister(15, 0x00);
    cia.writeRegister(8, 0x01); // the clock written equal to it
    EXPECT_EQ(cia.icrFlags, 0);
    cia.writeRegister(8, 0x00);
    cia.tickTimeOfDay(); // advances to .1
    EXPECT_EQ(cia.readRegister(13), 0x04);
    for (int tick = 0; tick < 4; ++tick)
        cia.tickTimeOfDay(); // prescaler ticks: the time still matches
    EXPECT_EQ(cia.readRegister(13), 0x00);
}

TEST_F(CiaEngine, TimeOfDayCountsCarriesInBcd) {
    cia.writeRegister(14, 0x80);
    cia.writeRegister(11, 0x09);
    cia.writeRegister(10, 0x09);
    cia.writeRegister(9, 0x59);
    cia.writeRegister(8, 0x09);
    cia.tickTimeOfDay();
    EXPECT_EQ(cia.readRegister(10), 0x10);
    EXPECT_EQ(cia.readRegister(9), 0x00);
    EXPECT_EQ(cia.readRegister(11), 0x09);
}

TEST_F(CiaEngine, TimeOfDayRateFollowsThe50HzBit) {
    for (int tick = 0; tick < 300; ++tick)
        cia.tickTimeOfDay();              // six seconds of frames
    EXPECT_EQ(cia.readRegister(9), 0x05); // 60 Hz setting: five sixths
    EXPECT_EQ(cia.readRegister(8), 0x00);
    cia.reset();
    cia.writeRegister(14, 0x80);
    for (int tick = 0; tick < 300; ++tick)
        cia.tickTimeOfDay();
    EXPECT_EQ(cia.readRegister(9), 0x06);
    EXPECT_EQ(cia.readRegister(8), 0x00);
}

// The alarm is set through the same registers while CRB bit 7 is set.
void setAlarmOneTenthAhead(CCIA& cia) {
    cia.writeRegister(14, 0x80);
    cia.writeRegister(15, 0x80);
    cia.writeRegister(11, 0x81);
    cia.writeRegister(10, 0x30);
    cia.writeRegister(9, 0x15);
    cia.writeRegister(8, 0x05);
    cia.writeRegister(15, 0x00);
    cia.writeRegister(11, 0x81);
    cia.writeRegister(10, 0x30);
    cia.writeRegister(9, 0x15);
    cia.writeRegister(8, 0x04);
    cia.writeRegister(13, 0x9F);
}

TEST(CiaAlarm, RaisesTheIrqOnCia1AndTheNmiOnCia2) {
    cia1.reset();
    cia2.reset();
    cpuC64.clearIrqCia();
    cpuC64.clearNmi();

    setAlarmOneTenthAhead(cia1);
    EXPECT_EQ(cia1.readRegister(8), 0x04); // the alarm write left the clock alone
    cia1.tickTimeOfDay();
    EXPECT_TRUE(cpuC64.irqCia);
    EXPECT_FALSE(cpuC64.nmiLine);
    EXPECT_EQ(cia1.readRegister(13), 0x84);
    EXPECT_FALSE(cpuC64.irqCia);

    setAlarmOneTenthAhead(cia2);
    cia2.tickTimeOfDay();
    EXPECT_TRUE(cpuC64.nmiLine);
    EXPECT_FALSE(cpuC64.irqCia);
    EXPECT_EQ(cia2.readRegister(13), 0x84);
    EXPECT_FALSE(cpuC64.nmiLine);

    cia1.reset();
    cia2.reset();
}

// Two chips fed the same register accesses: one runs clock() with its
// short path for counting-only cycles, the other the whole pipeline step on
// every cycle. Any state the short path skips would show as a difference.
class StepCia : public CCIA1 {
  public:
    void releaseInterrupt() override { ++releases; }
    void assertInterrupt() override { ++asserts; }
    void fullStep() { clockEvents(); }
    std::vector<uint32_t> state() const {
        return {timerPipeline,
                pipelineFeed,
                icrReadThisCycle,
                icrFlags,
                icrMask,
                pbTimerEnable,
                pbTimerLevels,
                timerToggles,
                cra,
                crb,
                pra,
                prb,
                portAOut,
                portBOut,
                ddra,
                ddrb,
                timerALatch,
                timerACounter,
                timerBLatch,
                timerBCounter,
                interruptAsserted,
                todTenths,
                todSeconds,
                uint32_t(asserts),
                uint32_t(releases)};
    }
    int asserts = 0;
    int releases = 0;
};

TEST(CiaShortPath, MatchesTheFullStepOverRandomRegisterTraffic) {
    const uint8_t registers[] = {1, 3, 4, 5, 6, 7, 13, 13, 14, 14, 15, 15};
    int underflows = 0, rises = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        StepCia shortPath, fullStep;
        shortPath.reset();
        fullStep.reset();
        // Short latches underflow often; long ones leave runs of plain counting.
        const uint8_t latchRange = pick(2) ? 4 : 40;
        for (int cycle = 0; cycle < 3000; ++cycle) {
            if (pick(6) == 0) {
                const uint8_t reg = registers[pick(sizeof registers)];
                uint8_t value = uint8_t(random());
                if (reg >= 4 && reg <= 7)
                    value = (reg & 1) ? uint8_t(pick(8) == 0) : uint8_t(pick(latchRange));
                // Mostly running timers; every mode bit still comes up.
                if (reg >= 14 && pick(4)) value = uint8_t((value | 0x01) & ~0x20);
                if (reg == 13 && pick(2)) {
                    ASSERT_EQ(shortPath.readRegister(13), fullStep.readRegister(13));
                } else {
                    shortPath.writeRegister(reg, value);
                    fullStep.writeRegister(reg, value);
                }
            }
            if (pick(500) == 0) {
                shortPath.tickTimeOfDay();
                fullStep.tickTimeOfDay();
            }
            const uint8_t flagsBefore = fullStep.icrFlags;
            shortPath.clock();
            fullStep.fullStep();
            underflows += (fullStep.icrFlags & ~flagsBefore & 3) != 0; // new flags only
            ASSERT_EQ(shortPath.state(), fullStep.state()) << "seed " << seed << " cycle " << cycle;
        }
        rises += fullStep.asserts;
    }
    // The traffic reached the event stages, not only plain counting.
    EXPECT_GT(underflows, 5000);
    EXPECT_GT(rises, 20000);
}

class CiaPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        cia1.reset();
        cia2.reset();
        for (auto& key : keyboard.keyMatrix)
            key.store(1);
    }
    void TearDown() override {
        for (auto& key : keyboard.keyMatrix)
            key.store(1);
        theApp.joystickPort1.store(0);
        theApp.joystickPort2.store(0);
        cpu1541.driveBusLevels = 0xFF;
        cia1.reset();
        cia2.reset();
    }
};

TEST_F(CiaPorts, PressedKeyJoinsItsRowAndColumnInBothDirections) {
    keyboard.keyMatrix[matrixEntry(1, 0)].store(0);
    cia1.writeRegister(2, 0xFF);
    cia1.writeRegister(0, 0xFE);
    EXPECT_EQ(cia1.readRegister(1), 0xFD);
    cia1.writeRegister(0, 0xFD); // another column: the key is not seen
    EXPECT_EQ(cia1.readRegister(1), 0xFF);

    cia1.writeRegister(2, 0x00);
    cia1.writeRegister(3, 0x02);
    cia1.writeRegister(1, 0x00);
    EXPECT_EQ(cia1.readRegister(0), 0xFE);
}

TEST_F(CiaPorts, JoystickBitsPullTheirPortLow) {
    theApp.joystickPort1.store(0x11);
    theApp.joystickPort2.store(0x06);
    EXPECT_EQ(cia1.readRegister(0), 0xEE);
    EXPECT_EQ(cia1.readRegister(1), 0xF9);
}

TEST_F(CiaPorts, Cia2PortAReadsBackTheBankBitsAndTheBusLines) {
    // The drive answers ATN changes on its own lines: hold them released
    // (or pulled) explicitly after each write so only the C64 side is seen.
    auto readWithDrive = [](uint8_t driveLevels) {
        cpu1541.driveBusLevels = driveLevels;
        return uint8_t(cia2.readRegister(0));
    };
    cia2.writeRegister(2, 0x3F);
    cia2.writeRegister(0, 0x03);
    EXPECT_EQ(readWithDrive(0xFF) & 0xC3, 0xC3); // bank 0, CLK and DATA released
    EXPECT_EQ(cia2.c64BusLevels, 0xD0);

    cia2.writeRegister(0, 0x10); // PA4: the C64 pulls CLK
    EXPECT_EQ(readWithDrive(0xFF) & 0xC3, 0x80);
    EXPECT_EQ(cia2.c64BusLevels, 0x90);

    cia2.writeRegister(0, 0x08); // PA3: ATN pulled, CLK released
    EXPECT_EQ(cia2.c64BusLevels, 0xC0);
    EXPECT_EQ(readWithDrive(0x7F) & 0xC0, 0x40); // the drive pulls DATA
}

struct MatrixCase {
    const char* name;
    uint8_t ddra, pra, ddrb, prb, joystick1, joystick2;
    uint8_t portA, portB; // $DC00 and $DC01 as read
};

// Keys at (port B bit, port A bit) (1,0), (1,1) and (2,1): an L of three,
// where a real matrix would also show the fourth corner (2,0).
const MatrixCase kMatrixCases[] = {
    {"ColumnZeroSeesOnlyItsOwnKeyNoGhost", 0xFF, 0xFE, 0, 0, 0, 0, 0xFE, 0xFD},
    {"ColumnOneSeesTwoRows", 0xFF, 0xFD, 0, 0, 0, 0, 0xFD, 0xF9},
    {"RowOneSeesTwoColumns", 0, 0, 0xFF, 0xFD, 0, 0, 0xFC, 0xFD},
    {"RowTwoSeesOnlyItsOwnKeyNoGhost", 0, 0, 0xFF, 0xFB, 0, 0, 0xFD, 0xFB},
    {"InputLinesWrittenLowSelectNothing", 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
    {"JoystickBitsAreNoSelectingLines", 0, 0, 0, 0, 0x01, 0x02, 0xFE, 0xFD},
    {"JoystickAndKeysPullTogether", 0xFF, 0xFE, 0, 0, 0, 0x10, 0xFE, 0xED},
};

class CiaMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(CiaMatrix, ReadsThePressedCrossings) {
    const MatrixCase& c = GetParam();
    cia1.reset();
    for (auto& key : keyboard.keyMatrix)
        key.store(1);
    for (uint8_t entry : {matrixEntry(1, 0), matrixEntry(1, 1), matrixEntry(2, 1)})
        keyboard.keyMatrix[entry].store(0);
    theApp.joystickPort1.store(c.joystick1);
    theApp.joystickPort2.store(c.joystick2);
    cia1.writeRegister(2, c.ddra);
    cia1.writeRegister(0, c.pra);
    cia1.writeRegister(3, c.ddrb);
    cia1.writeRegister(1, c.prb);
    EXPECT_EQ(cia1.readRegister(0), c.portA);
    EXPECT_EQ(cia1.readRegister(1), c.portB);
    for (auto& key : keyboard.keyMatrix)
        key.store(1);
    theApp.joystickPort1.store(0);
    theApp.joystickPort2.store(0);
    cia1.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, CiaMatrix, ::testing::ValuesIn(kMatrixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CiaPorts, Cia2PortASelectsTheInvertedVicBank) {
    const struct {
        uint8_t ddra, pra;
        uint16_t base;
    } cases[] = {{0x03, 0x03, 0x0000}, {0x03, 0x02, 0x4000}, {0x03, 0x01, 0x8000},
                 {0x03, 0x00, 0xC000}, {0x00, 0x00, 0x0000}, {0x01, 0x00, 0x4000}};
    for (const auto& c : cases) {
        cia2.writeRegister(0, c.pra);
        cia2.writeRegister(2, c.ddra); // both writes select the bank
        EXPECT_EQ(vic.bankBase, c.base) << int(c.ddra) << " " << int(c.pra);
    }
}

TEST_F(CiaPorts, AtnEdgesCallTheDriveAndPullingItWakesIt) {
    const uint8_t savedPending = driveRam[0x7C];
    const bool savedIdle = cpu1541.driveIdle;
    const struct {
        uint8_t ddra, pra;
        bool told, woken; // atnChanged, wakeOnAtn
    } writes[] = {
        {0x3F, 0x00, true, false},  // reset's pulled ATN released: no wake
        {0x3F, 0x30, false, false}, // CLK and DATA only
        {0x3F, 0x08, true, true},   // ATN pulled
        {0x3F, 0x18, false, false}, // still pulled
        {0x3F, 0x00, true, false},  // released
        {0x00, 0x08, true, true},   // the bus follows the data register, not ddra
    };
    for (const auto& w : writes) {
        cia2.writeRegister(2, w.ddra);
        cpu1541.driveBusLevels = 0x55; // no level the drive computes
        cpu1541.driveIdle = true;
        cia2.writeRegister(0, w.pra);
        EXPECT_EQ(cpu1541.driveBusLevels != 0x55, w.told) << int(w.pra);
        EXPECT_EQ(!cpu1541.driveIdle, w.woken) << int(w.pra);
        EXPECT_EQ(cia2.c64BusLevels & 0x10, (w.pra & 0x08) ? 0 : 0x10);
    }
    cpu1541.driveIdle = savedIdle;
    driveRam[0x7C] = savedPending;
}

TEST_F(CiaPorts, Cia2ResetHoldsTheBusLowUntilPortAIsWritten) {
    EXPECT_EQ(cia2.c64BusLevels, 0x00);
    EXPECT_EQ(cia2.readRegister(0) & 0xC0, 0x00);
    cia2.writeRegister(2, 0x3F); // ddra alone changes nothing on the bus
    EXPECT_EQ(cia2.c64BusLevels, 0x00);
}

} // namespace
