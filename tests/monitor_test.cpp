// The machine-code monitor: where each kind of breakpoint stops the machine,
// stepping over and out, the side-effect-free memory view and a scripted
// session through orvanel-run.
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "host/monitorconsole.h"
#include "monitor/monitor.h"
#include "test_support.h"
#include "video/vic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {
constexpr uint16_t kStart = 0xC000;
constexpr uint16_t kStoreBorder = 0xC003;
constexpr uint16_t kCallSub = 0xC006;
constexpr uint16_t kAfterCall = 0xC009;
constexpr uint16_t kSub = 0xC00E;

std::string fixture(const char* name) {
    return std::string(ORVANEL_TEST_BIN_DIR) + "/" + name;
}

// The machine reset with the test program at $C000 and the CPU on it.
struct MonitorTest : ::testing::Test {
    void SetUp() override {
        testsupport::installParkingKernal();
        theApp.resetMachine();
        std::ifstream file(fixture("monitor_prog.bin"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        for (size_t i = 0; i < bytes.size(); ++i)
            c64Ram[kStart + i] = uint8_t(bytes[i]);
        c64Ram[0x02] = 0x00; // the program's pass counter
        cpuC64.pc = kStart;
        cpuC64.microOp = MicroOp::Fetch;
        monitor.clearBreakpoints();
        monitor.lastStop = MonitorStop{};
        monitor.currentCpu = MonitorCpu::C64;
    }
    void TearDown() override { monitor.clearBreakpoints(); }

    // The emulation loop's order: a cycle, then the monitor's look at it.
    bool runUntilStop(uint32_t limit = 200000) {
        for (uint32_t i = 0; i < limit; ++i) {
            theApp.clockStep();
            if (monitor.armed() && monitor.afterCycle()) return true;
        }
        return false;
    }
};
} // namespace

TEST_F(MonitorTest, PcBreakpointStopsBeforeTheInstructionAtItsAddress) {
    monitor.execute("b c009");
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.pc, kAfterCall);
    EXPECT_EQ(cpuC64.microOp, MicroOp::Fetch); // the INC has not started
    EXPECT_EQ(cpuC64.x, 0x05);                 // the subroutine has run
    EXPECT_EQ(c64Ram[0x02], 0x00);
    EXPECT_EQ(monitor.lastStop.breakpoint, 1u);
    // Going on stops at the same place one loop later, not at once.
    const uint32_t first = cpuC64.cycles;
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.pc, kAfterCall);
    EXPECT_EQ(c64Ram[0x02], 0x01);
    EXPECT_GT(cpuC64.cycles, first + 20);
}

TEST_F(MonitorTest, RegisterConditionsGateABreakpoint) {
    monitor.execute("b c003 A=01");
    EXPECT_FALSE(runUntilStop(5000)); // A stays 0 in the loop
    monitor.execute("del 1");
    monitor.execute("b c003 A=00 X=05");
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.pc, kStoreBorder);
    EXPECT_EQ(cpuC64.x, 0x05); // not the first pass: X is set by the subroutine
}

TEST_F(MonitorTest, WriteWatchpointStopsAfterTheStoreThatHitIt) {
    const CMonitor::Result r = monitor.execute("w d020 w");
    EXPECT_FALSE(r.error);
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.instrAddr, kStoreBorder); // the STA did the write
    EXPECT_EQ(cpuC64.pc, kCallSub);
    EXPECT_NE(std::string(monitor.lastStop.reason).find("D020 write 00 by C003"),
              std::string::npos);
    // A read watchpoint on the same address never fires for a store.
    monitor.execute("del 1");
    monitor.execute("w d020 r");
    EXPECT_FALSE(runUntilStop(5000)) << monitor.lastStop.reason;
}

// The machine's own loop with no per-cycle watch installed, as after a
// watchpoint set from the window while the machine runs: the slice still
// shows every access, so the hit waits for the monitor's next look.
TEST_F(MonitorTest, SliceLoopShowsAccessesWhileAWatchpointIsSet) {
    monitor.execute("w d020 w");
    bool (*const savedWatch)() = theApp.runWatch;
    theApp.runWatch = nullptr;
    theApp.stopAtCycle.store(theApp.machineCycles + 2000);
    theApp.emulationLoop(); // the machine is not running: one slice on this thread
    theApp.stopAtCycle.store(0);
    theApp.runWatch = savedWatch;
    ASSERT_TRUE(monitor.afterCycle());
    EXPECT_NE(std::string(monitor.lastStop.reason).find("D020 write 00 by C003"), std::string::npos)
        << monitor.lastStop.reason;
}

TEST_F(MonitorTest, WatchpointRangeAndValueFilter) {
    monitor.execute("w 0002 0003 w =03");
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(c64Ram[0x02], 0x03); // the third INC, not the first two
    EXPECT_EQ(cpuC64.instrAddr, kAfterCall);
}

TEST_F(MonitorTest, RasterBreakpointStopsAfterThatBeamCycle) {
    monitor.execute("br 100 0");
    ASSERT_TRUE(runUntilStop(400000));
    EXPECT_EQ(vic.rasterLine, 100);
    EXPECT_EQ(lineCycle, 1); // cycle 0 of line 100 has just run
    const CMonitor::Result bad = monitor.execute("br 312 0");
    EXPECT_TRUE(bad.error);
}

TEST_F(MonitorTest, StepOverRunsTheSubroutineAndStepOutLeavesIt) {
    monitor.execute("b c006");
    ASSERT_TRUE(runUntilStop());
    monitor.execute("del 1");
    const uint8_t s = cpuC64.s;
    EXPECT_EQ(monitor.execute("n").request, CMonitor::Request::STEP_OVER);
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.pc, kAfterCall);
    EXPECT_EQ(cpuC64.s, s);
    EXPECT_EQ(cpuC64.y, 0x07); // the nested call ran too

    // Into the subroutine, then out of it past the nested JSR/RTS.
    monitor.execute("to c006");
    ASSERT_TRUE(runUntilStop());
    monitor.execute("z");
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.pc, kSub);
    monitor.execute("ret");
    ASSERT_TRUE(runUntilStop());
    EXPECT_EQ(cpuC64.pc, kAfterCall);
    EXPECT_EQ(cpuC64.s, s);
}

TEST_F(MonitorTest, MemoryViewShowsRomOrTheRamUnderItWithoutSideEffects) {
    c64Ram[0xE000] = 0x12;
    kernalRom[0] = 0x4C;
    EXPECT_EQ(monitor.peek(MonitorCpu::C64, 0xE000, false), 0x4C);
    EXPECT_EQ(monitor.peek(MonitorCpu::C64, 0xE000, true), 0x12);
    monitor.execute("ram on");
    const std::string dump = monitor.execute("m e000 e007").output;
    EXPECT_EQ(dump.substr(0, 8), "E000 12 ");
    monitor.execute("ram off");
    EXPECT_EQ(monitor.execute("m e000 e000").output.substr(0, 8), "E000 4C ");
    // A CIA's flag register is not read by the view: its flags stay.
    EXPECT_EQ(monitor.peek(MonitorCpu::C64, 0xDC0D, false), -1);
    EXPECT_NE(monitor.execute("m dc0d dc0d").output.find("--"), std::string::npos);
    // Editing goes through the map: under the KERNAL lands in RAM.
    monitor.execute("> e001 aa bb");
    EXPECT_EQ(c64Ram[0xE001], 0xAA);
    EXPECT_EQ(c64Ram[0xE002], 0xBB);
}

TEST_F(MonitorTest, BadCommandsSayWhatIsWrong) {
    for (const char* line : {"b", "b zz", "w", "m 10000", "cpu z80", "del 99", "frob"}) {
        const CMonitor::Result r = monitor.execute(line);
        EXPECT_TRUE(r.error) << line;
        EXPECT_EQ(r.output.substr(0, 2), "? ") << line;
    }
}

TEST(MonitorScript, RunnerPrintsEachStopAndFollowsTheScript) {
    testsupport::TempDir dir("monitor");
    const std::string script = (dir / "session.mon").string();
    std::ofstream(script) << "b c009\ng\nm 0002 0002\ng\nx\n";
    const std::string command = std::string(ORVANEL_RUNNER) + " --rom-dir " + dir.path.string() +
                                " --load-bin " + fixture("monitor_prog.bin") +
                                "@0xC000 --pc 0xC000 --frames 5 --monitor " + script +
                                " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buffer;
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Two stops at $C009, the memory shown between them, then the end.
    size_t first = out.find("stop: C64 breakpoint 1 at C009\nPC=C009 ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("C009  E6 02     INC $02\n", first), std::string::npos) << out;
    const size_t dump = out.find("0002 00 ", first);
    ASSERT_NE(dump, std::string::npos) << out;
    EXPECT_NE(out.find("stop: C64 breakpoint 1 at C009", dump), std::string::npos) << out;
}

TEST_F(MonitorTest, DebuggerCommandLineStepsOnTheStoppedMachine) {
    monitor.execute("to c006");
    ASSERT_TRUE(runUntilStop());
    const ConsoleOutcome step = runConsoleCommand(cpuC64, "n");
    EXPECT_TRUE(step.refresh);
    EXPECT_FALSE(step.resume);
    EXPECT_EQ(cpuC64.pc, kAfterCall);
    EXPECT_NE(step.output.find("PC=C009 "), std::string::npos) << step.output;
    EXPECT_NE(step.output.find("INC $02"), std::string::npos) << step.output;
    // `g` leaves the running to the front end, with the watch installed.
    monitor.execute("b c003");
    EXPECT_TRUE(runConsoleCommand(cpuC64, "g").resume);
    monitorBeforeResume();
    EXPECT_NE(theApp.runWatch, nullptr);
    monitor.clearBreakpoints();
    monitorBeforeResume();
    EXPECT_EQ(theApp.runWatch, nullptr);
}
