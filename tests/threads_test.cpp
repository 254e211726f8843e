// The hand-over of the machine between the window thread and the emulation
// thread: the emulation thread is started and stopped again and again while
// the window thread's commands arrive, as they do from the menu. Run under
// ThreadSanitizer this shows any state touched by both threads at once.
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "headless/capture.h"
#include "headless/headless_seam.h"
#include "host/hostclock.h"
#include "host/keyrouter.h"
#include "host/presenter.h"
#include "host/seam.h"
#include "video/frame.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Each emulation thread marks itself on its first cycle and unmarks at its
// exit, so two threads alive at once cannot go unseen.
std::atomic<int> liveThreads{0};
std::atomic<int> threadsSeen{0};
std::atomic<bool> twoThreadsAtOnce{false};

struct EmulationThreadMark {
    EmulationThreadMark() {
        if (liveThreads.fetch_add(1) != 0) twoThreadsAtOnce = true;
        ++threadsSeen;
    }
    ~EmulationThreadMark() { --liveThreads; }
};

bool markEmulationThread() {
    thread_local EmulationThreadMark mark;
    (void)mark;
    return false; // never stops the thread
}

constexpr uint64_t kStopPollMicroseconds = 500000;
constexpr int kRounds = 36;

struct ThreadHandOver : ::testing::Test {
    fs::path dir;
    std::string program, disk;
    std::vector<uint8_t> savedKernal;
    HostSeam savedHost;
    VirtualClock clock;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("orvanel-threads-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        program = (dir / "tool.prg").string();
        const uint8_t prg[] = {0x00, 0xC0, 0xEE, 0x20, 0xD0, 0x4C, 0x00, 0xC0};
        std::ofstream(program, std::ios::binary)
            .write(reinterpret_cast<const char*>(prg), sizeof prg);
        disk = (dir / "disk.d64").string();
        std::ofstream(disk, std::ios::binary) << std::string(683 * 256, '\0');

        // A KERNAL that loops at $E000 keeps the C64 side calm and known.
        savedKernal.assign(kernalRom, kernalRom + kKernalSize);
        testsupport::installParkingKernal(); // the C64 side waits at $E000

        savedHost = host;
        installHeadlessSeam();
        setHostClock(&clock);
        theApp.runWatch = markEmulationThread;
    }

    void TearDown() override {
        theApp.stopEmulation();
        theApp.runWatch = nullptr;
        theApp.stopAtCycle = 0;
        host = savedHost;
        setHostClock(nullptr);
        std::memcpy(kernalRom, savedKernal.data(), kKernalSize);
        diskImage.mount("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A stop polls with the sleep first, so it always lasts one 500 ms poll.
    void stopAndCheckPoll() {
        const uint64_t before = clock.ticks();
        theApp.stopEmulation();
        EXPECT_GE(clock.ticks() - before, kStopPollMicroseconds);
        EXPECT_FALSE(emulationThreadActive.load());
    }
};
} // namespace

TEST_F(ThreadHandOver, StartsAndStopsWhileCommandsArriveWithOneEmulationThreadAtATime) {
    const int seenBefore = threadsSeen.load();
    theApp.resetMachine();
    theApp.startEmulation();
    int starts = 1;

    const std::vector<std::function<void()>> commands = {
        // Reset C64: a full reset with its warm-up, then a fresh thread.
        [&] {
            theApp.resetMachine();
            theApp.startEmulation();
            ++starts;
        },
        // A program file loaded into the running machine.
        [&] {
            EXPECT_TRUE(theApp.autostartProgram(program));
            ++starts;
        },
        // Insert disk image.
        [&] {
            EXPECT_TRUE(theApp.insertDiskFile(disk));
            ++starts;
        },
        // The debugger: the window thread steps both CPUs, then lets go.
        [&] {
            stopAndCheckPoll();
            for (int i = 0; i < 4; ++i) {
                theApp.debugStep(cpuC64, false);
                theApp.debugStep(cpu1541, true);
            }
            theApp.startEmulation();
            ++starts;
        },
        // Menu toggles, keys and typed text reach the running thread as
        // single values, without a stop.
        [&] {
            theApp.limitFps = !theApp.limitFps;
            theApp.fastDiskAccess = !theApp.fastDiskAccess;
            theApp.disableSpriteCollision = !theApp.disableSpriteCollision;
            theApp.smoothScaling = !theApp.smoothScaling;
            theApp.selectJoystickPort(theApp.joystickTarget.load() == &theApp.joystickPort1 ? 2
                                                                                            : 1);
            keyRouter::keyDown(123, 0x58); // F12: the filter again
            keyRouter::keyDown(104, 0x48); // keypad 8: joystick up
            keyRouter::keyUp(104, 0x48);
            keyRouter::character('*', 0x09);
            keyRouter::keyUp(0x38, 0x09);
            theApp.queueTypedText("RUN\r");
        },
        // The full-screen switch replaces the presenter's device.
        [&] {
            stopAndCheckPoll();
            presenter.toggleFullScreen();
            presenter.initialize(nullptr);
            theApp.startEmulation();
            ++starts;
        },
        // A second start while running is refused; a second stop is harmless.
        [&] {
            theApp.startEmulation();
            stopAndCheckPoll();
            stopAndCheckPoll();
            theApp.startEmulation();
            ++starts;
        },
        // The thread that stops by itself at a cycle is reaped by the next start.
        [&] {
            stopAndCheckPoll();
            theApp.stopAtCycle = theApp.machineCycles + 500;
            theApp.startEmulation();
            while (emulationRunning.load())
                std::this_thread::yield();
            theApp.stopAtCycle = 0;
            theApp.startEmulation();
            starts += 2;
        },
    };

    for (int round = 0; round < kRounds; ++round) {
        // Resets are the slow command (800 000 warm-up cycles): one in eight.
        commands[size_t(round) % commands.size()]();
        EXPECT_TRUE(emulationRunning.load()) << "round " << round;
    }
    stopAndCheckPoll();
    theApp.limitFps = true;
    theApp.fastDiskAccess = true;
    theApp.disableSpriteCollision = false;
    theApp.smoothScaling = true;
    theApp.selectJoystickPort(1);
    if (theApp.fullScreen) presenter.toggleFullScreen();

    EXPECT_FALSE(twoThreadsAtOnce.load());
    EXPECT_EQ(liveThreads.load(), 0);
    EXPECT_EQ(threadsSeen.load() - seenBefore, starts);
}

// A file the user opens that cannot be loaded is refused and the machine
// runs on: the emulation thread is let go again after every failure.
TEST_F(ThreadHandOver, EveryFileThatCannotBeLoadedLeavesTheMachineRunning) {
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    fs::create_directories(dir / "folder.prg");
    fs::create_directories(dir / "folder.d64");
    std::string backwardsTape(80, '\0');
    backwardsTape[66] = 0x00, backwardsTape[67] = 0x20; // start $2000
    backwardsTape[68] = 0x00, backwardsTape[69] = 0x10; // end $1000
    const std::string refused[] = {
        (dir / "missing.prg").string(),
        (dir / "folder.prg").string(),
        (dir / "folder.d64").string(),
        put("empty.prg", ""),
        put("one-byte.p00", std::string(27, 'x')),
        put("short.t64", std::string(70, 'x')),
        put("backwards.t64", backwardsTape),
        put("short.d64", std::string(683 * 256 - 1, '\0')),
        put("notes.txt", "hello"),
        put("noextension", "hello"),
        put("game.prg.bak", "\x01\x08hello"),
    };

    theApp.resetMachine();
    theApp.startEmulation(); // as in the program: the machine runs when a file is chosen
    EXPECT_FALSE(theApp.autoLoadFile(refused[0])); // the whole Auto Load once
    EXPECT_TRUE(emulationRunning.load());
    for (const std::string& path : refused) {
        EXPECT_FALSE(theApp.autostartProgram(path)) << path;
        EXPECT_TRUE(emulationRunning.load()) << path;
        EXPECT_FALSE(theApp.insertDiskFile(path)) << path;
        EXPECT_TRUE(emulationRunning.load()) << path;
        EXPECT_EQ(theApp.typedTextCount.load(), 0) << path;
    }
    EXPECT_FALSE(twoThreadsAtOnce.load());
}

// A stop from the window thread is seen between the emulation thread's
// slices, each ending right after a frame end: the machine always stops a
// whole number of frames after its last stop, and every frame in between
// was finished and published, none skipped.
TEST_F(ThreadHandOver, AStopFromOutsideComesRightAfterAFrameEndAndSkipsNoFrame) {
    constexpr uint64_t kFrameCycles = kCyclesPerFrame;
    theApp.runWatch = nullptr; // the machine's own loop, without a per-cycle watch
    theApp.resetMachine();
    theApp.startEmulation();
    theApp.stopEmulation();
    uint64_t lastStop = theApp.machineCycles;
    uint64_t lastFrames = headlessVideo().finishedFrames();
    for (int round = 0; round < 4; ++round) {
        theApp.startEmulation();
        theApp.stopEmulation();
        const uint64_t cycles = theApp.machineCycles - lastStop;
        const uint64_t frames = headlessVideo().finishedFrames() - lastFrames;
        EXPECT_GT(cycles, 0u) << "round " << round;
        EXPECT_EQ(cycles % kFrameCycles, 0u) << "round " << round;
        EXPECT_EQ(frames, cycles / kFrameCycles) << "round " << round;
        lastStop = theApp.machineCycles;
        lastFrames = headlessVideo().finishedFrames();
    }
}
