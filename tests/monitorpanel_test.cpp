// The debugger windows' shared monitor half: the marked listing row at a
// breakpoint's stop, the breakpoint form's refusals, the memory view's
// edges, and the stop notice that only a running emulation thread posts.
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "host/monitorpanel.h"
#include "host/seam.h"
#include "monitor/monitor.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {
// $C000: LDA #$01 / STA $D020 / JMP $C000
constexpr uint8_t kLoop[] = {0xA9, 0x01, 0x8D, 0x20, 0xD0, 0x4C, 0x00, 0xC0};

// Counts the calls posted to the window's thread and drops the function itself, so a test can tell
// that a notice was posted without any window code running.
struct QueuedCalls : testsupport::RecordedNotices {
    int queued = 0;
    void queueOnWindowThread(void (*)()) override { ++queued; }
};

// Machine, CPU and monitor are globals shared by these tests, so each test starts from the loop in
// RAM, pc on its LDA at an instruction boundary, and no breakpoints or earlier stop.
struct MonitorPanelTest : ::testing::Test {
    void SetUp() override {
        testsupport::installParkingKernal();
        theApp.resetMachine();
        std::copy(std::begin(kLoop), std::end(kLoop), c64Ram + 0xC000);
        cpuC64.pc = 0xC000;
        cpuC64.microOp = MicroOp::Fetch;
        monitor.clearBreakpoints();
        monitor.lastStop = MonitorStop{};
        monitor.showRamUnderRom = false;
    }
    // Clears the global hooks along with the breakpoints, so no callback or watch set during one
    // test is still in place for the next.
    void TearDown() override {
        monitor.clearBreakpoints();
        monitor.onStop = nullptr;
        theApp.runWatch = nullptr;
    }
};
} // namespace

TEST_F(MonitorPanelTest, StopAtABreakpointMarksTheInstructionAboutToRun) {
    MonitorPanel panel(cpuC64);
    panel.command("b c002");
    panel.command("g");
    // `g` does not run the machine by itself. This call installs runWatch because a breakpoint is
    // set, and the loop below then plays the emulation thread's part: one cycle, then the watch.
    monitorBeforeResume();
    ASSERT_NE(theApp.runWatch, nullptr);
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
        theApp.clockStep();
        stopped = theApp.runWatch();
    }
    ASSERT_TRUE(stopped);
    // Stopped before the STA's fetch: the previous instruction is over.
    EXPECT_EQ(cpuC64.instrAddr, 0xC000);
    // instrAddr still names the finished LDA, so a listing that used it would mark the wrong row;
    // between instructions the current one is at pc.
    EXPECT_EQ(currentInstruction(cpuC64), 0xC002);
    // A panel built after the stop must show it too, so the marker and the stop line cannot depend
    // on the panel that took the commands.
    MonitorPanel after(cpuC64);
    const DebugView& view = after.readView();
    EXPECT_STREQ(view.disasm[0].address, ">C002");
    EXPECT_STREQ(view.pc, "C002");
    // The STA at $C002 is three bytes long, so the next row starts at $C005.
    EXPECT_EQ(view.rowAddress[1], 0xC005);
    EXPECT_NE(after.transcript().find("C64 breakpoint 1 at C002"), std::string::npos)
        << after.transcript();
}

TEST_F(MonitorPanelTest, BreakpointFormSaysWhatIsWrongAndAddsNothing) {
    MonitorPanel panel(cpuC64);
    struct Case {
        BreakpointForm form;
        const char* answer;
    };
    const Case refused[] = {
        {{BreakpointForm::PC, "", "", "", "", ACCESS_READ, "", ""}, "needs its address"},
        {{BreakpointForm::PC, "C0G0", "", "", "", ACCESS_READ, "", ""}, "b wants an address"},
        {{BreakpointForm::RASTER, "", "", "100", "", ACCESS_READ, "", ""}, "needs its address"},
        {{BreakpointForm::RASTER, "", "", "312", "0", ACCESS_READ, "", ""}, "br wants LINE"},
        {{BreakpointForm::ACCESS, "D020", "", "", "", ACCESS_WRITE, "100", ""}, "watchpoint: =100"},
        {{BreakpointForm::PC, "C000", "", "", "", ACCESS_READ, "", "Q=1"}, "condition: Q=1"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(panel.addBreakpoint(c.form)) << c.answer;
        EXPECT_NE(panel.transcript().rfind(c.answer), std::string::npos) << panel.transcript();
    }
    EXPECT_TRUE(panel.breakpointRows().empty());
    EXPECT_FALSE(panel.removeBreakpointRow(0));

    BreakpointForm range{BreakpointForm::ACCESS, "D000", "D02E", "", "", ACCESS_READ, "", "X=03"};
    ASSERT_TRUE(panel.addBreakpoint(range));
    ASSERT_EQ(panel.breakpointRows().size(), 1u);
    // The number 1 also shows that the six refused forms used up no breakpoint number.
    EXPECT_EQ(panel.breakpointRows()[0], "1: C64 read D000-D02E X=03");

    MonitorPanel drive(cpu1541);
    EXPECT_FALSE(
        drive.addBreakpoint({BreakpointForm::RASTER, "", "", "100", "0", ACCESS_READ, "", ""}));
    EXPECT_NE(drive.transcript().find("raster breakpoints are the C64's"), std::string::npos);
}

TEST_F(MonitorPanelTest, MemoryViewEndsAtTheTopOfTheMapAndRefusesBadInput) {
    MonitorPanel panel(cpuC64);
    ASSERT_TRUE(panel.goToMemory("$FFF0"));
    EXPECT_EQ(panel.memoryAddress(), 0xFF80); // sixteen full rows up to $FFFF
    const std::string text = panel.memoryText();
    // The last row has no newline after it, hence one fewer than the rows; the text after the
    // final newline is that row. With eight bytes to a row it starts at $FFF8.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), MonitorPanel::kMemoryRows - 1);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1, 5), "FFF8 ");
    EXPECT_FALSE(panel.goToMemory("10000"));
    EXPECT_EQ(panel.memoryAddress(), 0xFF80);
    // Empty input must not be taken as zero: the byte keeps $A9, the LDA opcode SetUp put there.
    EXPECT_FALSE(panel.editByte("C000", ""));
    EXPECT_EQ(c64Ram[0xC000], 0xA9);
    EXPECT_NE(panel.transcript().find("? address: 10000"), std::string::npos);
}

TEST_F(MonitorPanelTest, OnlyTheEmulationThreadsStopsAreQueuedToTheWindow) {
    QueuedCalls notices;
    installMonitorStopNotice();
    monitor.execute("b c002");
    // A step from the window's own command line: the debugger is open.
    MonitorPanel panel(cpuC64);
    // The step runs the LDA and ends at $C002, right on the breakpoint, but on the caller's own
    // thread, so nothing is queued.
    panel.command("z");
    EXPECT_EQ(notices.queued, 0);
    // The same stop on the emulation thread is posted for the window.
    theApp.inEmulationThread = true;
    // The step left pc on the breakpoint; going back to the LDA lets the loop below arrive there
    // afresh.
    cpuC64.pc = 0xC000;
    cpuC64.microOp = MicroOp::Fetch;
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
        theApp.clockStep();
        stopped = monitor.afterCycle();
    }
    // The flag is global and TearDown does not touch it, so it is cleared here before the checks.
    theApp.inEmulationThread = false;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(notices.queued, 1);
}

TEST_F(MonitorPanelTest, TranscriptKeepsItsNewestLinesWithinTheLimit) {
    MonitorPanel panel(cpuC64);
    // One dump shows 256 bytes, at least 768 characters with two digits and a space each, so 400
    // of them add more than 300 000 characters.
    for (int i = 0; i < 400; ++i)
        panel.command("m c000 c0ff");
    EXPECT_LE(panel.transcript().size(), MonitorPanel::kTranscriptLimit);
    // Cut at a line's start: the first line is whole.
    const std::string first = panel.transcript().substr(0, panel.transcript().find('\n') + 1);
    const std::string dump =
        "> m c000 c0ff\n" + monitor.memoryDump(MonitorCpu::C64, 0xC000, 0xC0FF, false);
    // The oldest line left is either the echoed command, which starts the expected text, or a dump
    // row. The newline put before it in the search is what proves a whole row, since the tail of a
    // cut row would be found without it.
    EXPECT_TRUE(dump.starts_with(first) || dump.find("\n" + first) != std::string::npos) << first;
    EXPECT_EQ(panel.transcript().back(), '\n');
}
