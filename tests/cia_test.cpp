// The 6526 engine driven directly, one clock() per machine step: a register
// write "in step n" happens after that step's clock(), as the CPU's part of
// the step does.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "cpu_bus.h"
#include "drive/cpu1541.h"
#include "headless/capture.h"
#include "host/hostclock.h"
#include "input/keyboard.h"
#include "test_support.h"
#include "video/vic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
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
    std::vector<int> counter; // after the clock of steps 1, 2, ... (reset: $FFFF)
    std::string underflows;   // 'U' where the timer underflowed in that step
    int controlAfter = -1;    // the timer's control register read at the end, if given
};

// Latch high written while stopped loads the counter two steps later; until
// then a counter reads $FFFF after the reset, so a latch written with the
// start underflows first N+3 steps later.
const std::vector<Write> kLatch3 = {{0, 4, 3}, {0, 5, 0}};

const TimerCase kTimerCases[] = {
    {"StartWaitsTwoStepsThenUnderflowsEveryLatchPlusOne",
     {{0, 4, 3}, {0, 5, 0}, {3, 14, 0x01}},
     false,
     {0xFFFF, 3, 3, 3, 3, 2, 1, 3, 3, 2, 1, 3},
     ".......U...U"},
    {"ForceLoadReloadsAndSkipsOneDecrement",
     {{0, 4, 10}, {0, 5, 0}, {2, 14, 0x01}, {5, 4, 20}, {5, 14, 0x11}},
     false,
     {0xFFFF, 10, 10, 10, 9, 8, 20, 20, 19},
     "........."},
    {"LatchZeroUnderflowsEveryStep",
     {{0, 4, 0}, {0, 5, 0}, {0, 14, 0x01}},
     false,
     {0xFFFF, 0, 0, 0, 0, 0},
     "..UUUU"},
    {"LatchOneUnderflowsEverySecondStep",
     {{0, 4, 1}, {0, 5, 0}, {0, 14, 0x01}},
     false,
     {0xFFFF, 1, 1, 1, 1, 1, 1, 1},
     "...U.U.U"},
    {"OneShotStopsWithTheCounterReloaded",
     {{0, 4, 2}, {0, 5, 0}, {2, 14, 0x09}},
     false,
     {0xFFFF, 2, 2, 2, 1, 2, 2, 2, 2, 2},
     ".....U....",
     0x08},
    {"StopTakesEffectAfterTwoMoreDecrements",
     {{0, 4, 10}, {0, 5, 0}, {2, 14, 0x01}, {6, 14, 0x00}},
     false,
     {0xFFFF, 10, 10, 10, 9, 8, 7, 6, 6, 6},
     ".........."},
    {"StopCanStillUnderflowInTheNextStep",
     {{0, 4, 3}, {0, 5, 0}, {2, 14, 0x01}, {6, 14, 0x00}},
     false,
     {0xFFFF, 3, 3, 3, 2, 1, 3, 3, 3},
     "......U.."},
    {"LatchWriteInTheReloadStepAlsoWritesTheCounter",
     {{0, 4, 3}, {0, 5, 0}, {2, 14, 0x01}, {7, 4, 7}},
     false,
     {0xFFFF, 3, 3, 3, 2, 1, 3, 7, 6},
     "......U.."},
    {"LatchHighWriteWhileRunningChangesOnlyTheLatch",
     {{0, 4, 3}, {0, 5, 0}, {2, 14, 0x01}, {5, 5, 1}},
     false,
     {0xFFFF, 3, 3, 3, 2, 1, 0x103, 0x103, 0x102},
     "......U.."},
    {"TimerBCountsTimerAUnderflows",
     {{0, 4, 1}, {0, 5, 0}, {0, 6, 2}, {0, 7, 0}, {0, 15, 0x41}, {0, 14, 0x01}},
     true,
     {0xFFFF, 2, 2, 2, 2, 1, 1, 0, 2, 2, 2, 1, 1, 0, 2},
     "........U.....U"},
    {"TimerBOneShotFromTheSystemClock",
     {{0, 6, 1}, {0, 7, 0}, {2, 15, 0x09}},
     true,
     {0xFFFF, 1, 1, 1, 1, 1, 1},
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
        counter.push_back(c.timerB ? cia.timerBCount() : cia.timerACount());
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
    EXPECT_EQ(cia.timerBCount(), 3);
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

// ------------------------------------------------------------ chip models

struct ModelCase {
    const char* name;
    CiaModel model;
    int riseAfterFlag;          // steps from the timer A flag to the output
    uint8_t readInFlagStep;     // ICR read in the flag's own step
    uint8_t readAfterEarlyRead; // ICR after a read one step before a timer B underflow
    int maskRiseSteps;          // steps from a mask write enabling a pending flag
};

const ModelCase kModelCases[] = {
    {"Old6526", CiaModel::Mos6526, 1, 0x01, 0x80, 2},
    {"New6526A", CiaModel::Mos6526A, 0, 0x81, 0x82, 1},
};

class CiaModelTiming : public ::testing::TestWithParam<ModelCase> {
  protected:
    void SetUp() override {
        cia.model = GetParam().model;
        cia.reset();
        EXPECT_EQ(cia.model, GetParam().model); // the model survives a reset
    }
    // Timer A (or B) latch 2, loaded then started; steps to its first flag.
    int runToFlag(bool timerB, int stopBefore = 0) {
        cia.writeRegister(timerB ? 6 : 4, 2);
        cia.writeRegister(timerB ? 7 : 5, 0);
        cia.writeRegister(timerB ? 15 : 14, 0x11);
        const uint8_t flag = timerB ? 0x02 : 0x01;
        for (int step = 1; step < 20; ++step) {
            if (step == stopBefore) return step;
            cia.clock();
            if (cia.icrFlags & flag) return step;
        }
        return -1;
    }
    ProbeCia cia;
};

TEST_P(CiaModelTiming, InterruptOutputRisesOnTheModelsCycle) {
    cia.writeRegister(13, 0x81);
    const int flagStep = runToFlag(false);
    ASSERT_EQ(flagStep, 5); // latch 2 loaded and started: W+N+3
    int rise = 0;
    while (!cia.interruptAsserted && rise < 5) {
        cia.clock();
        ++rise;
    }
    EXPECT_EQ(rise, GetParam().riseAfterFlag);
}

TEST_P(CiaModelTiming, ReadInTheFlagStepShowsIrOnlyOnTheNewChip) {
    cia.writeRegister(13, 0x81);
    ASSERT_GT(runToFlag(false), 0);
    EXPECT_EQ(cia.readRegister(13), GetParam().readInFlagStep);
    cia.clock();
    cia.clock();
    EXPECT_FALSE(cia.interruptAsserted);
}

TEST_P(CiaModelTiming, TimerBFlagAfterAReadInTheStepBefore) {
    cia.writeRegister(13, 0x82);
    // Latch 2 loaded and started underflows in step 5: read after step 4.
    ASSERT_EQ(runToFlag(true, 5), 5);
    cia.readRegister(13);
    cia.clock();
    cia.clock();
    EXPECT_TRUE(cia.interruptAsserted);
    EXPECT_EQ(cia.readRegister(13), GetParam().readAfterEarlyRead);
}

TEST_P(CiaModelTiming, MaskWriteEnablingAPendingFlag) {
    ASSERT_GT(runToFlag(false), 0);
    cia.writeRegister(13, 0x81);
    int rise = 0;
    while (!cia.interruptAsserted && rise < 5) {
        cia.clock();
        ++rise;
    }
    EXPECT_EQ(rise, GetParam().maskRiseSteps);
}

INSTANTIATE_TEST_SUITE_P(Models, CiaModelTiming, ::testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------- read-modify-write on ICR

// A 6510 whose $DC00 page is the probe chip, clocked before each CPU cycle
// as the machine step does.
class CiaOnTheBus : public TestCpu {
  public:
    uint8_t read(uint16_t address) override {
        if ((address & 0xFF00) == 0xDC00) return cia.readRegister(address & 0x0F);
        return TestCpu::read(address);
    }
    void write(uint16_t address, uint8_t value) override {
        if ((address & 0xFF00) == 0xDC00) {
            icrWrites.push_back(value);
            cia.writeRegister(address & 0x0F, value);
            return;
        }
        TestCpu::write(address, value);
    }
    void runInstruction() {
        do {
            cia.clock();
            cycle();
        } while (microOp != MicroOp::Fetch);
    }
    ProbeCia cia;
    std::vector<uint8_t> icrWrites;
};

struct RmwCase {
    const char* name;
    uint8_t opcode;
    bool carry;
    uint8_t flags, mask;         // pending before the instruction (IR set if they meet)
    std::vector<uint8_t> writes; // the dummy write of the value read, then the result
    uint8_t maskAfter;
};

// Both writes are mask writes: bit 7 set sets the named bits, clear clears them.
const RmwCase kRmwCases[] = {
    {"IncWithIrSetGainsTheTimerBMask", 0xEE, false, 0x01, 0x01, {0x81, 0x82}, 0x03},
    {"IncWithoutIrClearsTheTimerBMask", 0xEE, false, 0x01, 0x02, {0x01, 0x02}, 0x00},
    {"DecWithIrSetKeepsTheMask", 0xCE, false, 0x01, 0x01, {0x81, 0x80}, 0x01},
    {"AslClearsTheSerialMask", 0x0E, false, 0x04, 0x0C, {0x84, 0x08}, 0x04},
    {"LsrClearsTheTimerAMask", 0x4E, false, 0x02, 0x03, {0x82, 0x41}, 0x02},
    {"RolWithCarryClearsBothTimerMasks", 0x2E, true, 0x01, 0x01, {0x81, 0x03}, 0x00},
    {"SloWritesAsAslDoes", 0x0F, false, 0x04, 0x0C, {0x84, 0x08}, 0x04},
};

class CiaRmw : public ::testing::TestWithParam<RmwCase> {};

TEST_P(CiaRmw, ReadAcknowledgesAndBothWritesSetTheMask) {
    const RmwCase& c = GetParam();
    CiaOnTheBus cpu;
    cpu.cia.reset();
    cpu.cia.icrFlags = c.flags;
    cpu.cia.icrMask = c.mask;
    cpu.cia.interruptAsserted = (c.flags & c.mask) != 0;
    cpu.load(0x1000, {c.opcode, 0x0D, 0xDC});
    cpu.startAt(0x1000);
    cpu.p = uint8_t(0x24 | (c.carry ? 0x01 : 0x00));
    cpu.runInstruction();
    EXPECT_EQ(cpu.icrWrites, c.writes);
    EXPECT_EQ(cpu.cia.icrMask, c.maskAfter);
    EXPECT_EQ(cpu.cia.icrFlags, 0);
    EXPECT_FALSE(cpu.cia.interruptAsserted);
    EXPECT_EQ(cpu.cia.releases, (c.flags & c.mask) ? 1 : 0);
    for (int step = 0; step < 4; ++step)
        cpu.cia.clock();
    EXPECT_EQ(cpu.cia.asserts, 0); // nothing pending is left to raise it
}

INSTANTIATE_TEST_SUITE_P(Cases, CiaRmw, ::testing::ValuesIn(kRmwCases),
                         [](const auto& info) { return std::string(info.param.name); });

// INC $DC0D with TA pending and IR set, timer A latch 2 started so that it
// underflows again in the dummy write's cycle: that flag comes after the
// acknowledge, stays, and raises IR on the model's schedule.
TEST(CiaRmwTiming, UnderflowDuringTheWritesStaysFlagged) {
    for (CiaModel model : {CiaModel::Mos6526, CiaModel::Mos6526A}) {
        CiaOnTheBus cpu;
        cpu.cia.model = model;
        cpu.cia.reset();
        cpu.cia.icrFlags = 0x01;
        cpu.cia.icrMask = 0x01;
        cpu.cia.interruptAsserted = true;
        cpu.cia.writeRegister(4, 2);
        cpu.cia.writeRegister(5, 0);
        cpu.cia.writeRegister(14, 0x19); // load, start, one-shot: a single underflow in step 5
        cpu.load(0x1000, {0xEE, 0x0D, 0xDC});
        cpu.startAt(0x1000);
        cpu.p = 0x24;
        int step = 0, rise = 0;
        do {
            cpu.cia.clock();
            cpu.cycle();
            ++step;
            if (!rise && cpu.cia.interruptAsserted && cpu.cia.releases == 1) rise = step;
        } while (cpu.microOp != MicroOp::Fetch);
        EXPECT_EQ(step, 6);
        EXPECT_EQ(cpu.icrWrites, (std::vector<uint8_t>{0x81, 0x82}));
        EXPECT_EQ(cpu.cia.icrFlags, 0x01);
        EXPECT_EQ(cpu.cia.icrMask, 0x03);
        EXPECT_EQ(rise, model == CiaModel::Mos6526 ? 6 : 5);
    }
}

// ------------------------------------------------------------ serial port

// Two chips joined by a user-port cable: CNT to CNT, SP to SP.
struct SerialPair {
    SerialPair() {
        sender.reset();
        receiver.reset();
        sender.linkSerialPort(&receiver);
    }
    ~SerialPair() { sender.linkSerialPort(nullptr); }
    // Timer A latch N, loaded and started with the port in output mode.
    void startSender(uint8_t latch) {
        sender.writeRegister(4, latch);
        sender.writeRegister(5, 0);
        sender.writeRegister(14, 0x51);
    }
    void step() {
        if (senderFirst) sender.clock();
        receiver.clock();
        if (!senderFirst) sender.clock();
        ++steps;
    }
    ProbeCia sender, receiver;
    bool senderFirst = true;
    int steps = 0;
};

struct SerialCase {
    uint8_t latch;
    bool senderFirst;
    int senderFlag, receiverFlag; // steps after the data register write
};

// Started with LOAD in step W, SDR written in W+4; underflows at W+N+3 and
// every N+1 after. Latches 1 and 2 underflow too early (S, S+1) for the
// byte, which starts at the next one. Sender: 4 steps after underflow #15;
// receiver: the rising CNT edge of #16.
const SerialCase kSerialCases[] = {
    {1, true, 34, 32},  {2, true, 50, 49},    {3, true, 62, 62},
    {3, false, 62, 62}, {50, true, 767, 814},
};

class CiaSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(CiaSerial, ByteCrossesTheCableWithTheFlagOnItsCycle) {
    const SerialCase& c = GetParam();
    SerialPair pair;
    pair.senderFirst = c.senderFirst;
    pair.startSender(c.latch);
    for (int step = 0; step < 4; ++step)
        pair.step();
    pair.sender.writeRegister(12, 0xA5);
    int senderFlag = 0, receiverFlag = 0;
    for (int step = 1; step < 2000 && !(senderFlag && receiverFlag); ++step) {
        pair.step();
        if (!senderFlag && (pair.sender.icrFlags & 0x08)) senderFlag = step;
        if (!receiverFlag && (pair.receiver.icrFlags & 0x08)) receiverFlag = step;
    }
    EXPECT_EQ(senderFlag, c.senderFlag);
    EXPECT_EQ(receiverFlag, c.receiverFlag);
    EXPECT_EQ(pair.receiver.readRegister(12), 0xA5);
    EXPECT_TRUE(pair.sender.cntLevel); // CNT released after the byte
}

INSTANTIATE_TEST_SUITE_P(Cases, CiaSerial, ::testing::ValuesIn(kSerialCases), [](const auto& info) {
    return "Latch" + std::to_string(info.param.latch) +
           (info.param.senderFirst ? "SenderFirst" : "ReceiverFirst");
});

TEST(CiaSerialQueue, OverwrittenByteIsLostAndAWaitingOneFollowsWithoutAGap) {
    SerialPair pair;
    pair.startSender(3);
    pair.sender.writeRegister(12, 0x11); // replaced before any underflow
    pair.sender.writeRegister(12, 0x22);
    std::vector<uint8_t> received;
    std::vector<int> at;
    for (int step = 1; step < 400 && received.size() < 2; ++step) {
        pair.step();
        if (step == 20) pair.sender.writeRegister(12, 0x33); // during the first byte
        if (pair.receiver.icrFlags & 0x08) {
            received.push_back(pair.receiver.readRegister(12));
            at.push_back(step);
            pair.receiver.readRegister(13);
        }
    }
    EXPECT_EQ(received, (std::vector<uint8_t>{0x22, 0x33}));
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], 16 * 4); // 16 underflows of latch 3, no gap
}

// A timer counting CNT (CRA bit 5) counts the byte's eight rising edges.
TEST(CiaSerialQueue, TimerCountingCntSeesEightEdgesPerByte) {
    SerialPair pair;
    pair.receiver.writeRegister(4, 100);
    pair.receiver.writeRegister(5, 0);
    pair.receiver.writeRegister(14, 0x31); // load, start, count CNT; port in input mode
    pair.startSender(3);
    pair.sender.writeRegister(12, 0x5A);
    for (int step = 0; step < 100; ++step)
        pair.step();
    EXPECT_EQ(pair.receiver.readRegister(12), 0x5A);
    EXPECT_EQ(pair.receiver.timerACount(), 92);
}

TEST(CiaSerialQueue, PortWithNothingConnectedReceivesNothing) {
    ProbeCia cia;
    cia.reset();
    cia.writeRegister(4, 3);
    cia.writeRegister(5, 0);
    cia.writeRegister(14, 0x11); // timer running, port in input mode
    for (int step = 0; step < 500; ++step)
        cia.clock();
    EXPECT_EQ(cia.icrFlags & 0x08, 0);
    EXPECT_TRUE(cia.cntLevel);
    EXPECT_TRUE(cia.spLevel);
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

// A time-of-day script: 'W' writes reg, 'R' reads reg and expects value,
// 'T' feeds `value` ticks of the 50 Hz input.
struct TodStep {
    char op;
    uint8_t reg, value;
};

struct TodCase {
    const char* name;
    std::vector<TodStep> steps;
};

// A tenth at 50 Hz; every script selects 50 Hz first.
constexpr TodStep kTenth = {'T', 0, 5};
constexpr TodStep k50Hz = {'W', 14, 0x80};

// Sets the time hours first (stopping the clock) and restarts it with tenths.
std::vector<TodStep> setTime(uint8_t h, uint8_t m, uint8_t s, uint8_t t) {
    return {k50Hz, {'W', 11, h}, {'W', 10, m}, {'W', 9, s}, {'W', 8, t}};
}
std::vector<TodStep> operator+(std::vector<TodStep> a, const std::vector<TodStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The time as read hours first; the tenths read releases the latch.
std::vector<TodStep> readsTime(uint8_t h, uint8_t m, uint8_t s, uint8_t t) {
    return {{'R', 11, h}, {'R', 10, m}, {'R', 9, s}, {'R', 8, t}};
}

const TodCase kTodCases[] = {
    {"StoppedAtOneOClockAfterReset",
     std::vector<TodStep>{k50Hz, {'T', 0, 50}} + readsTime(0x01, 0, 0, 0)},
    {"SecondsNineCarriesIntoTheTens",
     setTime(0x01, 0x00, 0x09, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x01, 0, 0x10, 0)},
    {"InvalidSecondsCountOnInBinary",
     setTime(0x01, 0x00, 0x0A, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x01, 0, 0x0B, 0)},
    {"SecondsSeventyNineWrapWithoutAMinute",
     setTime(0x01, 0x00, 0x79, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x01, 0, 0x00, 0)},
    {"InvalidSecondsTensKeepTheirDigit",
     setTime(0x01, 0x00, 0x5F, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x01, 0, 0x50, 0)},
    {"HoursNineCarriesIntoTen",
     setTime(0x89, 0x59, 0x59, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x90, 0, 0, 0)},
    {"ElevenFiftyNineAmBecomesTwelvePm",
     setTime(0x11, 0x59, 0x59, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x92, 0, 0, 0)},
    {"ElevenFiftyNinePmBecomesTwelveAm",
     setTime(0x91, 0x59, 0x59, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x12, 0, 0, 0)},
    // Writing 12 flips PM: $12 is stored as 12 PM, $92 as 12 AM.
    {"TwelveWrittenReadsBackFlipped", setTime(0x12, 0x00, 0x00, 0x00) + readsTime(0x92, 0, 0, 0) +
                                          setTime(0x92, 0, 0, 0) + readsTime(0x12, 0, 0, 0)},
    {"TwelveBecomesOneKeepingPm",
     setTime(0x12, 0x59, 0x59, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x81, 0, 0, 0)},
    {"InvalidHourStepsItsUnitsDigit",
     setTime(0x19, 0x59, 0x59, 0x09) + std::vector<TodStep>{kTenth} + readsTime(0x1A, 0, 0, 0)},
    {"SixtyHertzTakesSixTicksPerTenth",
     std::vector<TodStep>{
         {'W', 14, 0x00}, {'W', 8, 0}, {'T', 0, 5}, {'R', 8, 0}, {'T', 0, 1}, {'R', 8, 1}}},
    // The read latch: frozen from the hours read until tenths is read.
    {"HoursReadFreezesTheReadOutUntilTenths",
     setTime(0x01, 0, 0, 0) +
         std::vector<TodStep>{
             kTenth, {'R', 11, 0x01}, kTenth, {'R', 11, 0x01}, {'R', 8, 1}, {'R', 8, 2}}},
    // The write stop: hours stops the clock, tenths restarts it with the
    // prescaler cleared; a tenths rewrite of a running clock keeps it.
    {"HoursWriteStopsTheClockUntilTenths",
     setTime(0x01, 0, 0, 0) + std::vector<TodStep>{{'T', 0, 3},
                                                   {'W', 11, 0x02},
                                                   {'T', 0, 20},
                                                   {'R', 8, 0},
                                                   {'W', 8, 5},
                                                   {'T', 0, 4},
                                                   {'R', 8, 5},
                                                   {'T', 0, 1},
                                                   {'R', 8, 6}}},
    {"TenthsRewriteOfARunningClockKeepsThePrescaler",
     setTime(0x01, 0, 0, 0) +
         std::vector<TodStep>{{'T', 0, 3}, {'W', 8, 0}, {'T', 0, 2}, {'R', 8, 1}}},
    {"FrequencySwitchKeepsThePrescalerCount",
     setTime(0x01, 0, 0, 0) +
         std::vector<TodStep>{
             {'T', 0, 3}, {'W', 14, 0x00}, {'T', 0, 2}, {'R', 8, 0}, {'T', 0, 1}, {'R', 8, 1}}},
    // The alarm fires when time and alarm become equal, by a tick or by a
    // write of either; it does not fire again while they stay equal.
    {"AlarmFiresOnTheTimeWriteThatCompletesTheMatch",
     setTime(0x09, 0x12, 0x30, 0x03) + std::vector<TodStep>{{'W', 8, 0},
                                                            {'R', 13, 0},
                                                            {'W', 9, 0},
                                                            {'R', 13, 0},
                                                            {'W', 10, 0},
                                                            {'R', 13, 0},
                                                            {'W', 11, 0},
                                                            {'R', 13, 0x04},
                                                            {'W', 11, 0},
                                                            {'R', 13, 0}}},
    {"AlarmWrittenEqualToTheTimeFiresAtOnce",
     std::vector<TodStep>{{'W', 15, 0x80}, {'W', 11, 0x01}, {'R', 13, 0x04}}},
    {"AlarmFiresWhenTheClockReachesIt", std::vector<TodStep>{{'W', 15, 0x80},
                                                             {'W', 8, 0x01},
                                                             {'W', 11, 0x01},
                                                             {'R', 13, 0},
                                                             {'W', 15, 0x00},
                                                             k50Hz,
                                                             {'W', 8, 0x00},
                                                             {'T', 0, 4},
                                                             {'R', 13, 0},
                                                             {'T', 0, 1},
                                                             {'R', 13, 0x04},
                                                             kTenth,
                                                             {'R', 13, 0}}},
};

class CiaTimeOfDay : public ::testing::TestWithParam<TodCase> {};

TEST_P(CiaTimeOfDay, FollowsTheScript) {
    ProbeCia cia;
    cia.reset();
    int index = 0;
    for (const TodStep& step : GetParam().steps) {
        if (step.op == 'W') cia.writeRegister(step.reg, step.value);
        if (step.op == 'T')
            for (int tick = 0; tick < step.value; ++tick)
                cia.tickTimeOfDay();
        if (step.op == 'R') {
            EXPECT_EQ(cia.readRegister(step.reg), step.value)
                << "step " << index << ": register " << int(step.reg);
        }
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CiaTimeOfDay, ::testing::ValuesIn(kTodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 2005 frames are 2000.02 mains periods: 400 tenths, where counting frames
// would give 401.
TEST(CiaMains, TimeOfDayCountsMainsPeriodsNotFrames) {
    ProbeCia cia;
    cia.reset();
    cia.writeRegister(14, 0x80);
    cia.writeRegister(8, 0); // start the clock
    for (int frame = 0; frame < 2005; ++frame)
        cia.passMainsTime(19656);
    EXPECT_EQ(cia.readRegister(9), 0x40);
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

// Five ticks of the 50 Hz input after the restart; the old chip raises its
// output one clock later.
void tickOneTenth(CCIA& cia) {
    for (int tick = 0; tick < 5; ++tick)
        cia.tickTimeOfDay();
    cia.clock();
    cia.clock();
}

TEST(CiaAlarm, RaisesTheIrqOnCia1AndTheNmiOnCia2) {
    cia1.reset();
    cia2.reset();
    cpuC64.clearIrqCia();
    cpuC64.clearNmi();

    setAlarmOneTenthAhead(cia1);
    EXPECT_EQ(cia1.readRegister(8), 0x04); // the alarm write left the clock alone
    tickOneTenth(cia1);
    EXPECT_TRUE(cpuC64.irqCia);
    EXPECT_FALSE(cpuC64.nmiLine);
    EXPECT_EQ(cia1.readRegister(13), 0x84);
    EXPECT_FALSE(cpuC64.irqCia);

    setAlarmOneTenthAhead(cia2);
    tickOneTenth(cia2);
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
    // What the clock loop does at the end of a slice.
    void settleNow() { settle(*cycleCounter + 1); }
    uint64_t cycle() const { return *cycleCounter; }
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
                timerACount(),
                timerBLatch,
                timerBCount(),
                interruptAsserted,
                todTime[TOD_TENTHS],
                todTime[TOD_SECONDS],
                serialData,
                serialFull,
                serialShifter,
                serialEdges,
                cntOut,
                spOut,
                uint32_t(asserts),
                uint32_t(releases)};
    }
    int asserts = 0;
    int releases = 0;
};

// Random register traffic for the pair: a register from the list and a value
// for it. Latch writes stay below latchRange; control writes mostly start the
// timer and leave it counting phi2.
struct RegisterAccess {
    uint8_t reg;
    uint8_t value;
};
RegisterAccess randomAccess(std::mt19937& random, std::span<const uint8_t> registers,
                            uint8_t latchRange) {
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    const uint8_t reg = registers[pick(uint32_t(registers.size()))];
    uint8_t value = uint8_t(random());
    if (reg >= 4 && reg <= 7) value = (reg & 1) ? uint8_t(pick(8) == 0) : uint8_t(pick(latchRange));
    // Mostly running timers; every mode bit still comes up.
    if (reg >= 14 && pick(4)) value = uint8_t((value | 0x01) & ~0x20);
    return {reg, value};
}

// A time-of-day tick now and then, then one cycle of each chip. Returns the
// ICR flags the cycle raised.
uint8_t stepPair(std::mt19937& random, StepCia& lazy, StepCia& fullStep) {
    if (random() % 500 == 0) {
        lazy.tickTimeOfDay();
        fullStep.tickTimeOfDay();
    }
    const uint8_t flagsBefore = fullStep.icrFlags;
    lazy.clock();
    fullStep.fullStep();
    return uint8_t(fullStep.icrFlags & ~flagsBefore);
}

// A lazy chip and one that takes the whole step every cycle, both of the
// model the seed picks, from reset.
void resetPair(StepCia& lazy, StepCia& fullStep, uint32_t seed, bool freeRuns) {
    lazy.freeRunsAllowed = freeRuns;
    lazy.model = fullStep.model = (seed & 1) ? CiaModel::Mos6526A : CiaModel::Mos6526;
    lazy.reset();
    fullStep.reset();
}

TEST(CiaShortPath, MatchesTheFullStepOverRandomRegisterTraffic) {
    const uint8_t registers[] = {1, 3, 4, 5, 6, 7, 12, 13, 13, 14, 14, 15, 15};
    int underflows = 0, rises = 0, bytesSent = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        StepCia shortPath, fullStep;
        resetPair(shortPath, fullStep, seed, false);
        // Short latches underflow often; long ones leave runs of plain counting.
        const uint8_t latchRange = pick(2) ? 4 : 40;
        for (int cycle = 0; cycle < 3000; ++cycle) {
            if (pick(6) == 0) {
                const auto [reg, value] = randomAccess(random, registers, latchRange);
                if (reg == 13 && pick(2)) {
                    ASSERT_EQ(shortPath.readRegister(13), fullStep.readRegister(13));
                } else {
                    shortPath.writeRegister(reg, value);
                    fullStep.writeRegister(reg, value);
                }
            }
            const uint8_t raised = stepPair(random, shortPath, fullStep);
            underflows += (raised & 3) != 0;
            bytesSent += (raised & 0x08) != 0;
            ASSERT_EQ(shortPath.state(), fullStep.state()) << "seed " << seed << " cycle " << cycle;
        }
        rises += fullStep.asserts;
    }
    // The traffic reached the event stages, not only plain counting.
    EXPECT_GT(underflows, 5000);
    EXPECT_GT(rises, 20000);
    EXPECT_GT(bytesSent, 100) << "the serial port's flag stages came up";
}

// Long latches leave quiet runs of hundreds of cycles: timer reads at any
// point inside them, a settle as at a slice end, timer B counting the clock
// or timer A's underflows, continuous or one-shot.
TEST(CiaShortPath, TimerReadsInsideQuietRunsMatchTheFullStep) {
    int reads = 0, underflowsB = 0;
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        StepCia quiet, fullStep;
        resetPair(quiet, fullStep, seed, false);
        auto write = [&](uint8_t reg, uint8_t value) {
            quiet.writeRegister(reg, value);
            fullStep.writeRegister(reg, value);
        };
        write(4, uint8_t(random()));
        write(5, uint8_t(pick(8)));
        write(6, uint8_t(random()));
        write(7, uint8_t(pick(4)));
        write(13, 0x83);
        const uint8_t oneShotA = pick(3) == 0 ? 0x08 : 0x00;
        write(14, uint8_t(0x11 | oneShotA));
        write(15, uint8_t((pick(2) ? 0x41 : 0x01) | 0x10 | (pick(3) == 0 ? 0x08 : 0x00)));
        for (int cycle = 0; cycle < 5000; ++cycle) {
            const uint8_t flagsBefore = fullStep.icrFlags;
            quiet.clock();
            fullStep.fullStep();
            underflowsB += (fullStep.icrFlags & ~flagsBefore & 0x02) != 0;
            if (pick(40) == 0) {
                const uint8_t reg = uint8_t(4 + pick(4));
                ASSERT_EQ(quiet.readRegister(reg), fullStep.readRegister(reg))
                    << "seed " << seed << " cycle " << cycle << " register " << int(reg);
                ++reads;
            }
            if (pick(400) == 0) quiet.settleNow();
            if (pick(800) == 0) {
                ASSERT_EQ(quiet.readRegister(13), fullStep.readRegister(13));
            }
            if (oneShotA && pick(1000) == 0) write(14, 0x19); // the one-shot again
            ASSERT_EQ(quiet.state(), fullStep.state()) << "seed " << seed << " cycle " << cycle;
        }
    }
    EXPECT_GT(reads, 10000);
    EXPECT_GT(underflowsB, 200);
}

// Masked continuous timers run free past their underflows: the counters,
// flags, toggles and pipeline are worked out when someone looks. Timer reads
// on every cycle, ICR reads, settles, TOD alarms and register writes at any
// point of the period (the reload cycle, a chained B pulse on its way) must
// find what the whole step finds.
TEST(CiaShortPath, FreeRunningTimersMatchTheFullStep) {
    struct Setup {
        const char* name;
        uint8_t controlA, controlB, mask;
    };
    const Setup setups[] = {
        {"A alone", 0x11, 0x00, 0x00},
        {"A and B on the clock", 0x11, 0x11, 0x00},
        {"B counting A", 0x11, 0x51, 0x00},
        {"B counting A, CNT-gated", 0x11, 0x71, 0x00},
        {"B one-shot on the clock", 0x11, 0x19, 0x00},
        {"B counting A, unmasked", 0x11, 0x51, 0x82},
        {"A unmasked, B free", 0x11, 0x11, 0x81},
        {"A with PB6 toggling", 0x17, 0x51, 0x00},
        {"TOD alarm unmasked", 0x11, 0x51, 0x84},
    };
    int freeSteps = 0, underflowsB = 0;
    for (const Setup& setup : setups) {
        for (uint32_t seed = 1; seed <= 24; ++seed) {
            std::mt19937 random(seed);
            auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
            StepCia free, fullStep;
            resetPair(free, fullStep, seed, true);
            auto write = [&](uint8_t reg, uint8_t value) {
                free.writeRegister(reg, value);
                fullStep.writeRegister(reg, value);
            };
            auto latch = [&]() { return uint8_t(pick(3) == 0 ? pick(6) : 20 + pick(60)); };
            write(4, latch());
            write(5, 0);
            write(6, uint8_t(pick(4)));
            write(7, 0);
            write(13, 0x7F);
            write(13, setup.mask);
            write(14, setup.controlA);
            write(15, setup.controlB);
            if (setup.mask & 0x04) {
                // The alarm at 01:00:00.1, the clock running from 01:00:00.0.
                write(15, uint8_t(setup.controlB | 0x80));
                write(11, 0x01);
                write(10, 0);
                write(9, 0);
                write(8, 1);
                write(15, setup.controlB);
                write(11, 0x01);
                write(10, 0);
                write(9, 0);
                write(8, 0);
            }
            for (int cycle = 0; cycle < 4000; ++cycle) {
                const uint8_t flagsBefore = fullStep.icrFlags;
                free.clock();
                fullStep.fullStep();
                underflowsB += (fullStep.icrFlags & ~flagsBefore & 0x02) != 0;
                freeSteps += free.wakeCycle > free.cycle() + 1;
                for (uint8_t reg = 4; reg <= 7; ++reg)
                    ASSERT_EQ(free.readRegister(reg), fullStep.readRegister(reg))
                        << setup.name << " seed " << seed << " cycle " << cycle << " register "
                        << int(reg);
                if (pick(300) == 0) {
                    ASSERT_EQ(free.readRegister(13), fullStep.readRegister(13));
                }
                if (pick(700) == 0) write(uint8_t(4 + pick(4)), latch() & 0x0F);
                if (pick(900) == 0) write(14, uint8_t(setup.controlA | (pick(2) ? 0x10 : 0)));
                if (pick(200) == 0) {
                    free.tickTimeOfDay();
                    fullStep.tickTimeOfDay();
                }
                if (pick(150) == 0) {
                    free.settleNow();
                    ASSERT_EQ(free.state(), fullStep.state())
                        << setup.name << " seed " << seed << " cycle " << cycle;
                }
            }
            free.settleNow();
            ASSERT_EQ(free.state(), fullStep.state()) << setup.name << " seed " << seed;
        }
    }
    EXPECT_GT(freeSteps, 100000) << "the runs went past underflows";
    EXPECT_GT(underflowsB, 1000);
}

// The same random traffic with free runs allowed: writes of every register
// (the mask set and cleared, control registers switching port B outputs,
// chains and one-shots on and off, force loads), ICR reads, port B reads at
// any cycle of a free run. What a program sees on every cycle (the timers,
// port B, the interrupt output) and the whole state at settles must match.
TEST(CiaShortPath, FreeRunsMatchTheFullStepOverRandomRegisterTraffic) {
    const uint8_t registers[] = {1, 3, 4, 5, 6, 7, 12, 13, 13, 13, 14, 14, 15, 15};
    int freeSteps = 0, underflows = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        StepCia free, fullStep;
        resetPair(free, fullStep, seed, true);
        const uint8_t latchRange = pick(2) ? 8 : 60;
        const uint32_t gap = pick(2) ? 8 : 90; // cycles between accesses, on average
        for (int cycle = 0; cycle < 3000; ++cycle) {
            if (pick(gap) == 0) {
                auto [reg, value] = randomAccess(random, registers, latchRange);
                // Mostly masked sources, so that the timers run free.
                if (reg == 13 && pick(3)) value &= uint8_t(pick(2) ? 0x7F : 0x80 | (1 << pick(5)));
                if (reg == 13 && pick(3) == 0) {
                    ASSERT_EQ(free.readRegister(13), fullStep.readRegister(13))
                        << "seed " << seed << " cycle " << cycle;
                } else if (reg == 1 && pick(2)) {
                    ASSERT_EQ(free.readRegister(1), fullStep.readRegister(1))
                        << "seed " << seed << " cycle " << cycle;
                } else {
                    free.writeRegister(reg, value);
                    fullStep.writeRegister(reg, value);
                }
            }
            underflows += (stepPair(random, free, fullStep) & 3) != 0;
            freeSteps += free.wakeCycle > free.cycle() + 1;
            for (uint8_t reg = 4; reg <= 7; ++reg)
                ASSERT_EQ(free.readRegister(reg), fullStep.readRegister(reg))
                    << "seed " << seed << " cycle " << cycle << " register " << int(reg);
            ASSERT_EQ(free.portBOut, fullStep.portBOut) << "seed " << seed << " cycle " << cycle;
            ASSERT_EQ(free.asserts, fullStep.asserts) << "seed " << seed << " cycle " << cycle;
            ASSERT_EQ(free.releases, fullStep.releases) << "seed " << seed << " cycle " << cycle;
            if (pick(60) == 0) {
                free.settleNow();
                ASSERT_EQ(free.state(), fullStep.state()) << "seed " << seed << " cycle " << cycle;
            }
        }
    }
    EXPECT_GT(freeSteps, 100000) << "the runs went past underflows";
    EXPECT_GT(underflows, 3000);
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
    theApp.joystickPort2.store(0x11); // control port 2: port A
    theApp.joystickPort1.store(0x06); // control port 1: port B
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
    uint8_t ddra, pra, ddrb, prb, joystick2, joystick1; // control port 2 (on A), port 1 (on B)
    uint8_t portA, portB;                               // $DC00 and $DC01 as read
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

TEST_F(CiaPorts, AtnEdgesFromEitherRegisterCallTheDriveAndPullingItWakesIt) {
    const uint8_t savedPending = driveRam[0x7C];
    const bool savedIdle = cpu1541.driveIdle;
    const struct {
        uint8_t reg, value;
        bool told, woken; // atnChanged, wakeOnAtn
    } writes[] = {
        {2, 0x3F, true, false},  // reset's pulled ATN released by the DDR alone: no wake
        {0, 0x30, false, false}, // CLK and DATA only
        {0, 0x08, true, true},   // ATN pulled
        {0, 0x18, false, false}, // still pulled
        {0, 0x00, true, false},  // released
        {2, 0x37, true, true},   // PA3 turned input floats high: ATN pulled
        {2, 0x3F, true, false},  // an output holding 0 again
    };
    for (const auto& w : writes) {
        cpu1541.driveBusLevels = 0x55; // no level the drive computes
        cpu1541.driveIdle = true;
        cia2.writeRegister(w.reg, w.value);
        EXPECT_EQ(cpu1541.driveBusLevels != 0x55, w.told) << int(w.reg) << " " << int(w.value);
        EXPECT_EQ(!cpu1541.driveIdle, w.woken) << int(w.reg) << " " << int(w.value);
    }
    cpu1541.driveIdle = savedIdle;
    driveRam[0x7C] = savedPending;
}

// The bus outputs are the pins, pra OR NOT ddra: an input floats high and
// pulls its line through the inverter as an output holding 1 does.
TEST_F(CiaPorts, Cia2BusLinesFollowThePinsOfDataAndDirectionRegister) {
    const struct {
        uint8_t reg, value;
        uint8_t levels; // c64BusLevels after the write: ATN $10, CLK $40, DATA $80
    } writes[] = {
        {0, 0x00, 0x00}, // after reset all inputs: every line held low
        {2, 0x3F, 0xD0}, // outputs holding 0: all released
        {2, 0x2F, 0x90}, // PA4 input: CLK pulled
        {2, 0x1F, 0x50}, // PA5 input: DATA pulled
        {2, 0x37, 0xC0}, // PA3 input: ATN pulled
        {0, 0x08, 0xC0}, // PA3 is an input: its data bit changes nothing
        {2, 0x3F, 0xC0}, // now an output holding 1: ATN still pulled
        {0, 0x20, 0x50}, // DATA pulled, ATN released
    };
    for (const auto& w : writes) {
        cia2.writeRegister(w.reg, w.value);
        EXPECT_EQ(cia2.c64BusLevels, w.levels) << int(w.reg) << " " << int(w.value);
    }
}

} // namespace

namespace {
TEST(CiaModelOption, ResetFitsBothSocketsAndTheOptionOutlivesIt) {
    theApp.newCia = true;
    theApp.resetMachine();
    EXPECT_EQ(cia1.model, CiaModel::Mos6526A);
    EXPECT_EQ(cia2.model, CiaModel::Mos6526A);
    theApp.resetMachine();
    EXPECT_TRUE(theApp.newCia);
    EXPECT_EQ(cia2.model, CiaModel::Mos6526A);
    theApp.newCia = false;
    theApp.resetMachine();
    EXPECT_EQ(cia1.model, CiaModel::Mos6526);
    EXPECT_EQ(cia2.model, CiaModel::Mos6526);
}
} // namespace

namespace {
// A fixture of tests/asm for `cycles` machine cycles, either in the
// emulation thread's slices (the chips skip their quiet runs and are
// settled at slice ends) or in single steps, which settle both chips after
// every cycle so that each one steps its whole pipeline. What the program
// read is in its screen rows and zero page.
std::vector<uint8_t> runCiaTraffic(const std::string& fixture, bool singleSteps, bool newCia,
                                   uint64_t cycles) {
    theApp.newCia = newCia;
    theApp.resetMachine();
    std::ifstream file(ORVANEL_TEST_BIN_DIR "/" + fixture + ".bin", std::ios::binary);
    const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), {}};
    if (program.empty()) return {};
    std::copy(program.begin(), program.end(), c64Ram + 0xC000);
    cpuC64.pc = 0xC000;
    cpuC64.microOp = MicroOp::Fetch;
    if (singleSteps) {
        for (uint64_t cycle = 0; cycle < cycles; ++cycle)
            theApp.clockStep();
    } else {
        testsupport::runSlicesTo(theApp.machineCycles + cycles);
    }
    std::vector<uint8_t> seen(c64Ram, c64Ram + 0x0800);
    for (CCIA* cia : {static_cast<CCIA*>(&cia1), static_cast<CCIA*>(&cia2)})
        for (uint16_t reg : {4, 5, 6, 7, 8, 9})
            seen.push_back(cia->readRegister(reg));
    return seen;
}
} // namespace

TEST(CiaOnTheBoard, SkippedQuietCyclesChangeNothingAProgramSees) {
    const std::vector<uint8_t> savedKernal(kernalRom, kernalRom + kKernalSize);
    const HostSeam savedHost = host;
    VirtualClock clock;
    installHeadlessSeam();
    setHostClock(&clock);
    testsupport::installParkingKernal();
    constexpr uint64_t kCycles = 40 * 19656;
    for (bool newCia : {false, true}) {
        const std::vector<uint8_t> sliced = runCiaTraffic("cia_traffic", false, newCia, kCycles);
        ASSERT_FALSE(sliced.empty());
        EXPECT_EQ(sliced[4] & 0x07, 0x07) << "timer A, timer B and the alarm flagged on CIA 1";
        EXPECT_EQ(sliced[5] & 0x0A, 0x0A) << "timer B and the serial port flagged on CIA 2";
        EXPECT_EQ(runCiaTraffic("cia_traffic", true, newCia, kCycles), sliced)
            << (newCia ? "6526A" : "6526");
        // Masked continuous timers: their underflows pass unseen between reads.
        const std::vector<uint8_t> free = runCiaTraffic("cia_free", false, newCia, kCycles);
        ASSERT_FALSE(free.empty());
        EXPECT_EQ(free[4] & 0x03, 0x03) << "timer A and timer B flagged on CIA 1";
        EXPECT_EQ(free[5] & 0x03, 0x03) << "timer A and timer B flagged on CIA 2";
        EXPECT_EQ(runCiaTraffic("cia_free", true, newCia, kCycles), free)
            << (newCia ? "6526A" : "6526");
    }
    theApp.newCia = false;
    std::copy(savedKernal.begin(), savedKernal.end(), kernalRom);
    theApp.resetMachine();
    host = savedHost;
    setHostClock(nullptr);
}
