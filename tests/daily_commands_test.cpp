// The commands of daily use through the shared dispatcher: Pause and Warp
// with their title, the quick-save slot, a dropped file, and the file named
// on the command line.
#include "core/machine.h"
#include "core/memory.h"
#include "headless/capture.h"
#include "host/hostclock.h"
#include "host/presenter.h"
#include "host/session.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Fixture for the menu commands. The app, session, presenter and clock are globals that outlive a
// test, so SetUp puts them in a known state and TearDown undoes what a test changed. The settings
// folder is the temporary directory, which is where the quick-save slot ends up.
struct DailyCommands : ::testing::Test {
    testsupport::TempDir dir{"daily"};
    VirtualClock clock;
    void SetUp() override {
        setHostClock(&clock);
        testsupport::installParkingKernal();
        theApp.resetMachine();
        session = HostSession{};
        session.settingsFolder = dir.path.string();
        // The title prints this number, so zero is what makes the first test's "[0%]" predictable.
        presenter.speedPercent = 0;
    }
    void TearDown() override {
        // The emulation has to end first: the lines below replace state it may be using, the clock
        // included.
        stop();
        theApp.paused = false;
        theApp.warp = false;
        theApp.typedTextCount = 0;
        session = HostSession{};
        setHostClock(nullptr);
    }
    static void stop() {
        // Does nothing when the emulation is already stopped, so a test may call it several times
        // and TearDown can call it again.
        if (emulationRunning.load() || emulationThreadActive.load()) theApp.stopEmulation();
    }
    std::string write(const char* name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (dir / name).string();
    }
};
} // namespace

TEST_F(DailyCommands, PauseHoldsTheMachineUntilPressedAgainAndTheTitleSaysSo) {
    // The running machine measures its speed every 64 frames and may replace
    // the figure between a command and the check: the title must show the
    // figure of the moment, whatever it is.
    const auto titleWith = [](const char* mode) {
        return std::string("Orvanel - v0.80 [") + mode +
               std::to_string(presenter.speedPercent.load()) + "%]";
    };
    theApp.startEmulation();
    theApp.menuCommand(ID_PAUSE);
    EXPECT_FALSE(emulationRunning.load());
    EXPECT_STREQ(titleText, "Orvanel - v0.80 [paused]");
    theApp.menuCommand(ID_QUICK_SAVE); // a command that holds the machine leaves it paused
    EXPECT_FALSE(emulationRunning.load());
    theApp.menuCommand(ID_PAUSE);
    EXPECT_TRUE(emulationRunning.load());
    EXPECT_EQ(std::string(titleText), titleWith(""));

    theApp.menuCommand(ID_PAUSE);
    theApp.menuCommand(ID_RESET); // a reset runs the machine again: no longer paused
    EXPECT_TRUE(emulationRunning.load());
    EXPECT_FALSE(theApp.paused.load());

    presenter.speedPercent = 812;
    theApp.menuCommand(ID_WARP);
    EXPECT_TRUE(theApp.warp.load());
    EXPECT_TRUE(theApp.limitFps.load()) << "Warp leaves the Limit FPS option as it was";
    EXPECT_EQ(std::string(titleText), titleWith("warp "));
    theApp.menuCommand(ID_WARP);
    EXPECT_EQ(std::string(titleText), titleWith(""));
}

TEST_F(DailyCommands, QuickLoadBringsBackTheQuickSavedMachine) {
    testsupport::RecordedNotices notices;
    c64Ram[0x4000] = 0x11;
    ASSERT_FALSE(emulationRunning.load());
    const uint64_t savedAt = theApp.machineCycles; // the state's cycle: nothing runs before it
    theApp.menuCommand(ID_QUICK_SAVE);
    EXPECT_TRUE(emulationRunning.load()); // taken with the thread held, then on
    EXPECT_TRUE(fs::exists(dir / "quick.ovs"));
    EXPECT_EQ(quickStatePath(), (dir / "quick.ovs").string());
    stop();
    c64Ram[0x4000] = 0x22;
    theApp.menuCommand(ID_QUICK_LOAD);
    stop();
    EXPECT_EQ(c64Ram[0x4000], 0x11);
    EXPECT_GE(theApp.machineCycles, savedAt);
    EXPECT_EQ(notices.boxes, "");
}

TEST_F(DailyCommands, RefusedQuickStatesSayWhyAndLeaveTheMachineAsItWas) {
    testsupport::RecordedNotices notices;
    const std::string slot = write("quick.ovs", std::vector<uint8_t>(100, 0x55));
    c64Ram[0x4000] = 0x33;
    theApp.menuCommand(ID_QUICK_LOAD);
    stop();
    EXPECT_EQ(c64Ram[0x4000], 0x33);
    EXPECT_EQ(notices.boxes,
              "Error: Failed to load file\n" + slot + ": not an Orvanel save state\n");

    notices.boxes.clear();
    // This subfolder is never created, so the slot's path, which follows the settings folder,
    // cannot be opened for writing.
    session.settingsFolder = (dir / "gone").string();
    theApp.menuCommand(ID_QUICK_SAVE);
    stop();
    EXPECT_EQ(notices.boxes,
              "Error: Failed to save state\n" + quickStatePath() + ": cannot be written\n");
}

TEST_F(DailyCommands, DroppedFileIsAutoLoadedAndShiftOnlyInsertsADisk) {
    testsupport::RecordedNotices notices;
    // A PRG starts with its load address, low byte first: 0x00, 0xC0 means $C000, so 1 lands there
    // and 3 at $C002.
    const std::string program = write("tool.prg", {0x00, 0xC0, 1, 2, 3});
    theApp.dropFile(program, false);
    stop();
    EXPECT_EQ(c64Ram[0xC000], 1); // reset, booted, loaded
    EXPECT_EQ(c64Ram[0xC002], 3);
    ASSERT_FALSE(session.recentFiles.empty());
    // The list stores absolute, normalised paths with the newest in front, so the expected path
    // gets the same treatment.
    EXPECT_EQ(session.recentFiles.front(), fs::absolute(program).lexically_normal().string());

    // Shift with a disk image: only inserted, the machine is not reset.
    const std::string disk = write("disk.d64", std::vector<uint8_t>(174848, 0));
    // The blank image above has 683 sectors of 256 bytes, 174848 in all, the size of a plain
    // 35-track D64.
    c64Ram[0x4000] = 0x44;
    const uint64_t before = theApp.machineCycles;
    theApp.dropFile(disk, true);
    stop();
    EXPECT_EQ(c64Ram[0x4000], 0x44);
    EXPECT_GE(theApp.machineCycles, before);
    EXPECT_EQ(session.recentFiles.size(), 2u);
    EXPECT_EQ(notices.boxes, "");

    // A refused file: the error box, and the machine runs on as it was.
    const std::string bad = write("junk.prg", {0x01});
    theApp.dropFile(bad, false);
    // Checked before stop(), which would end the very run being tested.
    EXPECT_TRUE(emulationRunning.load());
    stop();
    EXPECT_EQ(c64Ram[0x4000], 0x44);
    EXPECT_EQ(notices.boxes, "Error: Failed to load file\n" + bad +
                                 ": a PRG needs at least a 2-byte load address\n");
}

TEST_F(DailyCommands, FileOfTheCommandLineIsAutoLoadedAfterTheStart) {
    // Parsed before the file exists: parsing only keeps the name, and the loader opens it later.
    const CommandLine line = parseCommandLine({"--rom-dir", dir.path.string(), "tool.prg"});
    ASSERT_EQ(line.error, "");
    const std::string program = write("tool.prg", {0x00, 0xC0, 9});
    theApp.startEmulation(); // booted as at the start
    theApp.autoLoadNamedFile((dir / line.file).string());
    stop();
    EXPECT_EQ(c64Ram[0xC000], 9);
}

TEST_F(DailyCommands, ScreenshotIsANumberedPngOfTheNewestFrameInTheCurrentFolder) {
    installHeadlessSeam(); // a surface that keeps its frames
    // Set again after the seam is installed, so the virtual clock is the one in force whatever the
    // seam sets up.
    setHostClock(&clock);
    testsupport::RecordedNotices notices;
    // The current folder belongs to the whole process; it is put back before the temporary
    // directory goes away and other tests run.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    theApp.startEmulation();
    theApp.menuCommand(ID_SCREENSHOT);
    theApp.menuCommand(ID_SCREENSHOT);
    stop();
    fs::current_path(before);
    EXPECT_EQ(notices.boxes, "");
    for (const char* name : {"orvanel-0001.png", "orvanel-0002.png"}) {
        std::ifstream file(dir / name, std::ios::binary);
        // Zeroed so that a missing or short file fails the comparison instead of comparing
        // leftover bytes.
        char signature[8] = {};
        file.read(signature, 8);
        EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1A\n", 8)) << name;
    }
}
