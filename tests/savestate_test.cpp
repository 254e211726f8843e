// Save states: a state taken mid-frame and loaded goes on exactly as the
// uninterrupted machine does, and a damaged or foreign state is refused
// with the reason while the running machine stays as it was.
#include "core/machine.h"
#include "core/memory.h"
#include "core/savestate.h"
#include "cpu/cpuc64.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
constexpr uint32_t kWavHeader = 44;

struct RunnerRun {
    int exitCode = -1;
    std::string out;
};

RunnerRun runRunner(const std::string& args) {
    const std::string command = std::string(ORVANEL_RUNNER) + " " + args + " 2>&1";
    RunnerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
} // namespace

// The busy screen keeps every chip working (bad lines, eight sprites, all
// CIA timers, three SID voices): what a state misses shows up in the
// picture, the sound or the registers after the load.
enum class DriveWork { asleep, busy, readingDisk };

class SaveStateRoundTrip : public ::testing::TestWithParam<DriveWork> {};

TEST_P(SaveStateRoundTrip, LoadedMidFrameGoesOnExactlyAsTheUninterruptedRun) {
    testsupport::TempDir dir("state");
    // The cost workloads' drive ROMs keep the drive CPU awake, the second
    // one reading the turning disk without end.
    const DriveWork work = GetParam();
    if (work != DriveWork::asleep) {
        const char* rom = work == DriveWork::busy ? ORVANEL_COST_DIR "/drive_busy.rom"
                                                  : ORVANEL_COST_DIR "/drive_read.rom";
        std::ifstream in(rom, std::ios::binary);
        std::ofstream(dir / "C1541.rom", std::ios::binary) << in.rdbuf();
    }
    std::string disk;
    if (work == DriveWork::readingDisk) {
        const std::string image = (dir / "disk.d64").string();
        ASSERT_EQ(
            std::system((std::string(ORVANEL_COST_DIR "/orvanel-cost-disk ") + image).c_str()), 0);
        disk = " --mount " + image;
    }
    const std::string roms = "--rom-dir " + dir.path.string();
    const std::string busy = " --load-bin " + std::string(ORVANEL_COST_DIR "/busy_screen.bin") +
                             "@0xC000 --pc 0xC000" + disk;
    const std::string state = (dir / "mid.ovs").string();
    // 30 000 cycles: a frame and a half, the beam in the middle of the screen.
    ASSERT_EQ(runRunner(roms + busy + " --cycles 30000 --save-state " + state).exitCode, 0);

    auto report = [&](const char* name) {
        const std::string base = (dir / name).string();
        return " --screen-text --print-cpu --screenshot " + base + ".png --audio " + base +
               ".wav --save-state " + base + ".ovs";
    };
    const RunnerRun loaded =
        runRunner(roms + " --load-state " + state + " --cycles 100000" + report("loaded"));
    const RunnerRun whole = runRunner(roms + busy + " --cycles 130000" + report("whole"));
    ASSERT_EQ(loaded.exitCode, 0) << loaded.out;
    EXPECT_EQ(loaded.out, whole.out); // registers, cycle count and screen
    EXPECT_EQ(readBytes((dir / "loaded.png").string()), readBytes((dir / "whole.png").string()));
    // Every chip ends alike: the two end states are the same bytes.
    EXPECT_TRUE(readBytes((dir / "loaded.ovs").string()) ==
                readBytes((dir / "whole.ovs").string()));
    // The loaded run's sound blocks are the last ones of the whole run. While
    // the drive reads the turning disk, fast disk access runs the frames
    // unthrottled and silent: no blocks then in either run.
    const std::vector<uint8_t> a = readBytes((dir / "loaded.wav").string());
    const std::vector<uint8_t> b = readBytes((dir / "whole.wav").string());
    if (work != DriveWork::readingDisk) {
        ASSERT_GT(a.size(), kWavHeader + 1000);
    }
    ASSERT_GE(a.size(), kWavHeader);
    ASSERT_GE(b.size(), a.size());
    EXPECT_TRUE(std::equal(a.begin() + kWavHeader, a.end(), b.end() - (a.size() - kWavHeader)));
}

INSTANTIATE_TEST_SUITE_P(Drive, SaveStateRoundTrip,
                         ::testing::Values(DriveWork::asleep, DriveWork::busy,
                                           DriveWork::readingDisk));

// The runner started from a state has had no reset: the stacks of both
// CPUs must still be RAM. The stand-in KERNAL's 60 Hz interrupt pushes
// and pulls on the C64, the roaming drive firmware's VIA interrupts on
// the drive.
TEST(SaveState, StartedFromAStateBothCpusKeepTheirStacks) {
    testsupport::TempDir dir("state-stack");
    {
        std::ifstream in(ORVANEL_TEST_BIN_DIR "/drive_roamer.bin", std::ios::binary);
        std::ofstream(dir / "C1541.rom", std::ios::binary) << in.rdbuf();
    }
    const std::string roms = "--rom-dir " + dir.path.string();
    const std::string state = (dir / "start.ovs").string();
    ASSERT_EQ(runRunner(roms + " --frames 20 --save-state " + state).exitCode, 0);
    auto report = [&](const char* name) {
        return " --print-cpu --save-state " + (dir / name).string() + ".ovs";
    };
    const RunnerRun loaded =
        runRunner(roms + " --load-state " + state + " --frames 30" + report("loaded"));
    const RunnerRun whole = runRunner(roms + " --frames 50" + report("whole"));
    ASSERT_EQ(loaded.exitCode, 0) << loaded.out;
    EXPECT_EQ(loaded.out, whole.out);
    EXPECT_TRUE(readBytes((dir / "loaded.ovs").string()) ==
                readBytes((dir / "whole.ovs").string()));
}

// States taken at odd cycles of the VIC chaos (register and bank writes at
// every cycle of the line, interrupts, sprites) and loaded by a fresh
// runner: whatever the chips keep outside the state shows as a difference
// in the frame the state was taken in (the picture one frame end later),
// the registers or the state after two frame ends (when the frame buffers
// hold no row of the frames before the load).
TEST(SaveState, VicChaosLoadedAtOddCyclesGoesOnAsTheWholeRun) {
    testsupport::TempDir dir("state-chaos");
    const std::string roms = "--rom-dir " + dir.path.string();
    const std::string chaos =
        roms + " --load-bin " ORVANEL_TEST_BIN_DIR "/vic_chaos.bin@0xC000 --pc 0xC000";
    constexpr uint64_t kOneFrameEnd = 19656 + 100, kTwoFrameEnds = 2 * 19656 + 100;
    auto run = [&](const std::string& start, uint64_t cycles, const std::string& name) {
        const std::string base = (dir / name).string();
        const RunnerRun r =
            runRunner(start + " --cycles " + std::to_string(cycles) + " --print-cpu --screenshot " +
                      base + ".png --save-state " + base + ".ovs");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    };
    auto same = [&](const char* a, const char* b) {
        return readBytes((dir / a).string()) == readBytes((dir / b).string());
    };
    for (uint64_t at : {400003u, 451357u, 512347u, 564470u, 600011u, 667853u, 733337u, 800009u,
                        888240u, 911111u}) {
        SCOPED_TRACE(at);
        run(chaos, at, "mid");
        const std::string loaded = roms + " --load-state " + (dir / "mid.ovs").string();
        EXPECT_EQ(run(loaded, kOneFrameEnd, "loaded1"), run(chaos, at + kOneFrameEnd, "whole1"));
        EXPECT_TRUE(same("loaded1.png", "whole1.png"));
        EXPECT_EQ(run(loaded, kTwoFrameEnds, "loaded2"), run(chaos, at + kTwoFrameEnds, "whole2"));
        EXPECT_TRUE(same("loaded2.ovs", "whole2.ovs"));
    }
}

TEST(SaveState, RefusedStatesLeaveTheMachineAsItWas) {
    testsupport::installParkingKernal();
    theApp.resetMachine();
    c64Ram[0x1234] = 0x56;
    const std::vector<uint8_t> good = captureMachineState();

    auto damaged = [&](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    auto fixCrc = [](std::vector<uint8_t>& b) {
        const uint32_t crc = stateCrc32(b.data() + kStateHeaderSize, b.size() - kStateHeaderSize);
        for (int i = 0; i < 4; ++i)
            b[28 + i] = uint8_t(crc >> (8 * i));
    };
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not an Orvanel save state", damaged([](auto& b) { b[0] = 'X'; })},
        {"not an Orvanel save state", damaged([](auto& b) { b.resize(10); })},
        {"format version 9", damaged([](auto& b) { b[16] = 9; })},
        {"its length does not match", damaged([](auto& b) { b.pop_back(); })},
        {"checksum mismatch", damaged([](auto& b) { b[b.size() / 2] ^= 0x40; })},
        {"a missing section", damaged([&](auto& b) {
             b[kStateHeaderSize] ^= 0x20; // the first section's tag
             fixCrc(b);
         })},
    };
    // The machine moves on after the state was taken; a refusal keeps that.
    c64Ram[0x1234] = 0x78;
    const std::vector<uint8_t> before = captureMachineState();
    for (const Case& c : cases) {
        const LoadResult r = restoreMachineState(c.bytes.data(), c.bytes.size(), "x.ovs");
        EXPECT_FALSE(r.ok()) << c.why;
        EXPECT_NE(r.reason().find(c.why), std::string::npos) << r.reason();
        EXPECT_EQ(r.reason().rfind("x.ovs: ", 0), 0u) << r.reason();
        EXPECT_TRUE(captureMachineState() == before) << c.why;
    }
    // A state meets the ROM images it was taken with, or none.
    kernalRom[0x100] ^= 0xFF;
    const LoadResult otherRoms = restoreMachineState(good.data(), good.size(), "x.ovs");
    kernalRom[0x100] ^= 0xFF;
    EXPECT_NE(otherRoms.reason().find("taken with other ROM images"), std::string::npos)
        << otherRoms.reason();
    EXPECT_TRUE(captureMachineState() == before);
    // The good one is taken.
    EXPECT_TRUE(restoreMachineState(good.data(), good.size(), "x.ovs").ok());
    EXPECT_EQ(c64Ram[0x1234], 0x56);
}

TEST(SaveState, RunnerRefusesADamagedStateWithTheReason) {
    testsupport::TempDir dir("state-bad");
    dir.write("bad.ovs", 1000, 0x41);
    const RunnerRun r =
        runRunner("--rom-dir " + dir.path.string() + " --load-state " + (dir / "bad.ovs").string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Failed to load file\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad.ovs: not an Orvanel save state"), std::string::npos) << r.out;
}
