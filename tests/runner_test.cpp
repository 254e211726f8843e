// The headless runner end to end: options, exit codes and its text views.
#include "headless/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// An exitCode of -1 means the command could not be started or did not end with a normal exit, so
// it cannot be mistaken for one of the runner's own codes.
struct RunResult {
    int exitCode;
    std::string out;
};

// The runner's stdout and exit code; stderr goes where `errTarget` says.
RunResult runCommand(const std::string& args, const std::string& errTarget) {
    // The line is run by a shell, so `args` follows shell quoting: a test passes an empty argument
    // as ''. popen captures only stdout, which is why stderr needs its own redirection.
    const std::string command = std::string(ORVANEL_RUNNER) + " " + args + " 2>" + errTarget;
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, {}};
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    // Output is read to its end before pclose waits for the process; a runner still writing into a
    // full pipe would otherwise never finish.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// For tests that look only at the exit code or stdout; the messages on stderr are dropped.
RunResult runRunner(const std::string& args) {
    return runCommand(args, "/dev/null");
}

// stdout and stderr apart, for checks of what goes where.
struct SplitRun {
    int exitCode;
    std::string out, err;
};

SplitRun runRunnerSplit(const std::string& args) {
    // One file per test process: ctest runs the tests of this file side by side.
    const std::string errPath =
        std::string(ORVANEL_TEST_BIN_DIR) + "/runner_stderr." + std::to_string(::getpid()) + ".txt";
    const RunResult run = runCommand(args, errPath);
    // runCommand returns after the process has ended, so the file is complete here. The
    // redirection truncates it on each call, so a second call in the same test does not see the
    // first one's messages.
    std::ifstream err(errPath, std::ios::binary);
    return {run.exitCode, run.out,
            std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>())};
}

std::string fixture(const char* name) {
    return std::string(ORVANEL_TEST_BIN_DIR) + "/" + name;
}
} // namespace

// The limit belongs to the call, not to the notation: 256 fails against $FF and $10000 against
// $FFFF, each one too large. A prefix without digits, trailing letters and a sign are refused as
// well.
TEST(RunnerNumbers, AcceptDecimalHexAndDollarWithinRange) {
    struct Case {
        const char* text;
        uint64_t max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"42", 0xFFFF, true, 42}, {"0x2F", 0xFF, true, 0x2F},   {"$c000", 0xFFFF, true, 0xC000},
        {"0X10", 0xFF, true, 16}, {"256", 0xFF, false, 0},      {"", 10, false, 0},
        {"$", 10, false, 0},      {"12a", 0xFFFF, false, 0},    {"-1", 0xFFFF, false, 0},
        {"0x", 0xFF, false, 0},   {"$10000", 0xFFFF, false, 0},
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(parseNumber(c.text, c.max, value), c.ok) << c.text;
        // After a refusal only the return value counts; what is left in `value` is not checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Bit 7 only selects reverse video, so $81 reads like $01, an A. Graphics codes such as $41 have
// no plain character and become a dot, and so does $FF, which is $7F reversed.
TEST(RunnerScreenText, MapsScreenCodesToReadableCharacters) {
    EXPECT_EQ(screenCodeChar(0x00), '@');
    EXPECT_EQ(screenCodeChar(0x01), 'A');
    EXPECT_EQ(screenCodeChar(0x1A), 'Z');
    EXPECT_EQ(screenCodeChar(0x1C), '#'); // the pound sign
    EXPECT_EQ(screenCodeChar(0x1F), '<');
    EXPECT_EQ(screenCodeChar(0x20), ' ');
    EXPECT_EQ(screenCodeChar(0x31), '1');
    EXPECT_EQ(screenCodeChar(0x41), '.');
    EXPECT_EQ(screenCodeChar(0x81), 'A'); // reverse video
    EXPECT_EQ(screenCodeChar(0xFF), '.');
}

// Each line breaks one rule: an unknown option, a number with a trailing letter, an address one
// past $FFFF, a value one past $FF, a file that cannot be read, and a --load-bin without its
// @address. A bad --load-bin file counts as usage here, unlike a refused --autostart file, which
// gives 1.
TEST(RunnerExitCodes, BadUsageGivesTwo) {
    EXPECT_EQ(runRunner("--no-such-option").exitCode, 2);
    EXPECT_EQ(runRunner("--cycles 12x").exitCode, 2);
    EXPECT_EQ(runRunner("--poke 0x10000=1").exitCode, 2);
    EXPECT_EQ(runRunner("--poke 2=0x100").exitCode, 2);
    EXPECT_EQ(runRunner("--load-bin /nonexistent/file@0x1000").exitCode, 2);
    EXPECT_EQ(runRunner("--load-bin " + fixture("runner_park.bin")).exitCode, 2);
}

TEST(RunnerExitCodes, ProgramVerdictThroughD7ffBecomesTheExitCode) {
    const std::string program =
        "--load-bin " + fixture("runner_verdict.bin") + "@0xC000 --pc 0xC000 --cycles 100000";
    // The exit code is the byte the program stores at $D7FF, here $2A, so a test program can
    // report a result of its own.
    EXPECT_EQ(runRunner(program + " --exit-on-d7ff").exitCode, 0x2A);
    // Without the option the write goes to the SID and the run ends normally.
    EXPECT_EQ(runRunner(program).exitCode, 0);
}

TEST(RunnerExitCodes, JamStopsTheRunAndALimitFirstGivesThree) {
    const std::string program = "--load-bin " + fixture("runner_park.bin") + "@0xC000 --pc 0xC000";
    // The limit of 100 000 cycles lies far beyond the count loop, so the run ends because the
    // program parks at $C009, and that counts as success.
    RunResult parked = runRunner(program + " --cycles 100000 --until-jam --print-cpu");
    EXPECT_EQ(parked.exitCode, 0);
    EXPECT_NE(parked.out.find("PC=C009"), std::string::npos) << parked.out;
    // The count loop alone takes about 1 800 cycles.
    EXPECT_EQ(runRunner(program + " --cycles 500 --until-jam").exitCode, 3);
    // Waiting for a verdict follows the same rule as waiting for a jam: if the cycle limit comes
    // first, the awaited event is missing and the code is 3, not 0.
    EXPECT_EQ(runRunner(program + " --cycles 500 --exit-on-d7ff").exitCode, 3);
}

TEST(RunnerCiaModel, SelectsTheChipAndRefusesOtherNames) {
    const std::string program = "--load-bin " + fixture("cia_model.bin") +
                                "@0xC000 --pc 0xC000 --cycles 100000 --exit-on-d7ff";
    // The program reports what it sees of the chip through $D7FF: $0B on the 6526 and $0A on the
    // 6526A. The first two runs must agree, as naming the default model may change nothing.
    EXPECT_EQ(runRunner(program).exitCode, 0x0B); // the old 6526 by default
    EXPECT_EQ(runRunner(program + " --cia-model 6526").exitCode, 0x0B);
    EXPECT_EQ(runRunner(program + " --cia-model 6526A").exitCode, 0x0A);
    const SplitRun bad = runRunnerSplit(program + " --cia-model 8521");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--cia-model: 8521"), std::string::npos) << bad.err;
    // Model names are matched exactly, so a lower-case a is refused. The next line leaves the
    // value out altogether.
    EXPECT_EQ(runRunner(program + " --cia-model 6526a").exitCode, 2);
    EXPECT_EQ(runRunner("--cia-model").exitCode, 2);
    EXPECT_EQ(runRunner(program + " --cia-model ''").exitCode, 2); // an empty name is no model
}

TEST(RunnerExitCodes, KilHaltsTheCpuAndEndsAnUntilJamRun) {
    // LDA #$2A, KIL at $C002: the CPU halts with pc on the KIL.
    const std::string program = "--poke 0xC000=0xA9 --poke 0xC001=0x2A --poke 0xC002=0x02 "
                                "--pc 0xC000 --until-jam --print-cpu";
    // The three poked bytes are the whole program, so no fixture is needed. A halted CPU counts as
    // a jam for --until-jam, which gives 0 where reaching the limit would give 3.
    RunResult halted = runRunner(program + " --cycles 100000");
    EXPECT_EQ(halted.exitCode, 0);
    EXPECT_NE(halted.out.find("PC=C002 A=2A"), std::string::npos) << halted.out;
    // The run stops at the KIL, not at the cycle limit.
    EXPECT_EQ(runRunner(program + " --cycles 200000").out, halted.out);
}

// The 777 cycles end inside the count loop, which takes about 1 800, so the registers are caught
// in mid-count and a difference of even a few cycles between two runs could show in the printed
// state.
TEST(RunnerRuns, RepeatExactlyAndStopAtTheRequestedCycle) {
    const std::string program =
        "--load-bin " + fixture("runner_park.bin") + "@0xC000 --pc 0xC000 --cycles 777 --print-cpu";
    RunResult first = runRunner(program);
    RunResult second = runRunner(program);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, second.out);
    // Only the start of the address is checked, as the exact instruction reached at cycle 777 is
    // not the point.
    EXPECT_NE(first.out.find("PC=C00"), std::string::npos) << first.out;
}

namespace {
// Writes the bytes unchanged, zeros included, since the length comes from the string and not from
// a terminator. The files stay in the test directory and tests may run side by side, so each name
// must belong to one test only.
std::string writeTempFile(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(ORVANEL_TEST_BIN_DIR) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}
} // namespace

TEST(RunnerAutostart, LoadsAProgramIntoMemoryAfterTheBoot) {
    // Load address $07C0 (screen row 24), then the screen codes of "HELLO".
    const std::string prg =
        writeTempFile("runner_hello.PRG", std::string("\xC0\x07\x08\x05\x0C\x0C\x0F", 7));
    // The load address is stored low byte first, so C0 07 means $07C0, which is $0400 + 24 * 40.
    // The five codes land directly in screen memory, so the text shows without any program being
    // run.
    RunResult run = runRunner("--autostart " + prg + " --frames 2 --screen-text");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("HELLO"), std::string::npos) << run.out;
}

TEST(RunnerAutostart, EveryRefusedFileGivesOneWithItsNameAndReason) {
    // The sizes come in pairs for 35, 40 and 42 tracks: 683, 768 and 802 sectors of 256 bytes,
    // each without and with one error byte per sector. For example 683 * 256 = 174 848, and 683
    // more make 175 531.
    const std::string d64Sizes = "174 848, 175 531, 196 608, 197 376, 205 312 or 206 114";
    const std::string folder = std::string(ORVANEL_TEST_BIN_DIR) + "/runner_folder.prg";
    // The folder has a .prg name, so it is refused for being a directory and not for its
    // extension. An existing folder from an earlier run is no error.
    std::filesystem::create_directories(folder);
    // Several cases sit close to a limit: 27 bytes is one short of a P00's 26 + 2. The last one
    // has a valid disk size under a .prg name, which shows that --mount goes by the extension.
    const struct {
        std::string option, path, why;
    } cases[] = {
        {"--autostart", writeTempFile("runner_game.d64", std::string(100000, '\0')),
         "100 000 bytes is not a disk image size (" + d64Sizes + ")"},
        {"--autostart", writeTempFile("runner_big.d64", std::string(1 << 20, '\0')),
         "1 048 576 bytes is not a disk image size (" + d64Sizes + ")"},
        {"--autostart", writeTempFile("runner_empty.prg", ""),
         "a PRG needs at least a 2-byte load address"},
        {"--autostart", writeTempFile("runner_short.p00", std::string(27, 'x')),
         "a P00 needs its 26-byte header and a 2-byte load address"},
        {"--autostart", writeTempFile("runner_short.t64", std::string(70, 'x')),
         "a T64 needs at least its first directory entry (74 bytes)"},
        {"--autostart", "/nonexistent/game.prg", "no such file"},
        {"--autostart", folder, "is a directory"},
        {"--autostart", writeTempFile("runner_unknown.xyz", "abc"),
         "Auto Load takes .prg, .p00, .t64, .d64 or .g64 files"},
        {"--mount", writeTempFile("runner_short.d64", std::string(1000, '\0')),
         "1 000 bytes is not a disk image size (" + d64Sizes + ")"},
        {"--mount", writeTempFile("runner_disk.prg", std::string(174848, '\0')),
         "Insert disk image takes .d64 or .g64 files"},
    };
    for (const auto& c : cases) {
        // The nested find below locates the second newline of stderr, so exactly the first two
        // lines are compared and anything printed later does not matter.
        const SplitRun run = runRunnerSplit(c.option + " " + c.path + " --frames 1 --screen-text");
        EXPECT_EQ(run.exitCode, 1) << c.path;
        // The notice first: the file is judged before the machine starts.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n', run.err.find('\n') + 1) + 1),
                  "Failed to load file\n" + c.path + ": " + c.why + "\n");
        // --screen-text would have printed the screen if the machine had run, so empty output
        // shows that the refusal came first.
        EXPECT_EQ(run.out, "") << c.path;
    }
}

TEST(RunnerMount, AcceptsAFullSizeImage) {
    // The image is all zeros, without a directory: a full-size file is accepted whatever its
    // sectors hold.
    const std::string d64 = writeTempFile("runner_blank.d64", std::string(174848, '\0'));
    EXPECT_EQ(runRunner("--mount " + d64 + " --frames 1").exitCode, 0);
}

TEST(RunnerAutostart, ANamedPipeIsRefusedInsteadOfBlocking) {
    const std::string pipe = std::string(ORVANEL_TEST_BIN_DIR) + "/runner_pipe.prg";
    // mkfifo fails if the name already exists, so a pipe left by an interrupted run is removed
    // first.
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. If the
    // runner did not refuse it, this test would hang instead of fail. The codes differ by option:
    // 1 for a refused autostart file, 2 for --load-bin.
    EXPECT_EQ(runRunner("--autostart " + pipe + " --frames 1").exitCode, 1);
    EXPECT_EQ(runRunner("--load-bin " + pipe + "@0x1000 --frames 1").exitCode, 2);
    std::remove(pipe.c_str());
}

TEST(RunnerDiagnostics, HeadMovesOfADiskLoadReachStderrOnlyWithVerbose) {
    // A drive firmware that keeps stepping the head, beside no other ROM.
    const std::string romDir = std::string(ORVANEL_TEST_BIN_DIR) + "/runner_stepper_roms";
    std::filesystem::create_directories(romDir);
    // Overwriting matters from the second test run on, when the copy from the first is still in
    // the folder and a plain copy would fail.
    std::filesystem::copy_file(fixture("drive_stepper.bin"), romDir + "/C1541.rom",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string d64 = writeTempFile("runner_stepper.d64", std::string(174848, '\0'));
    const std::string run = "--rom-dir " + romDir + " --autostart " + d64 + " --frames 5";

    const SplitRun quiet = runRunnerSplit(run + " --screen-text");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out.find("Head move"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.err.find("Head move"), std::string::npos) << quiet.err;
    // The screen has 25 rows with one newline each, so a single stray diagnostic line on stdout
    // would change the count.
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 25); // the screen, nothing else

    const SplitRun verbose = runRunnerSplit(run + " --verbose");
    EXPECT_EQ(verbose.exitCode, 0);
    // This run does not ask for the screen, so stdout must stay empty even with --verbose; scripts
    // can then read stdout without filtering.
    EXPECT_EQ(verbose.out, "");
    EXPECT_NE(verbose.err.find("Head move 3\n"), std::string::npos) << verbose.err;
}

// Keys typed before the prompt are lost on a real machine: the typing waits
// for the first read of the keyboard buffer's count, here at frame 50.
TEST(RunnerKeyText, TypingStartsOnceThePromptPollsTheKeyboardBuffer) {
    // The exit code stands for the frame in which the program got its key. Below 50 the key would
    // have come before the first poll, and the upper bound allows three frames for the typing. If
    // no key arrived, the run would end at its frame limit with 3, which fails the lower bound
    // too.
    const RunResult run = runRunner("--load-bin " + fixture("key_prompt.bin") +
                                    "@0xC000 --pc 0xC000 --key-text A --exit-on-d7ff --frames 200");
    EXPECT_GE(run.exitCode, 50);
    EXPECT_LE(run.exitCode, 53);
}

TEST(RunnerUsage, HelpNamesEachArgumentTheNumbersAndTheExitCodes) {
    // Help that was asked for goes to stdout, while the complaint about a bad argument further
    // down goes to stderr.
    const std::string help = runRunner("--help").out;
    for (const char* phrase : {"--autostart FILE", "--poke ADDR=VALUE", "--frames N",
                               "--key-text TEXT", "--cia-model MODEL", "0x... or $...",
                               "Exit codes: 0", "1 a file refused", "2 bad usage", "3 --until-jam"})
        EXPECT_NE(help.find(phrase), std::string::npos) << phrase;
    const SplitRun poke = runRunnerSplit("--poke 0x10000=1");
    EXPECT_EQ(poke.exitCode, 2);
    EXPECT_NE(poke.err.find("address out of range"), std::string::npos) << poke.err;
}

namespace {
// The 16-bit mono samples of a WAV file the runner wrote.
std::vector<int16_t> wavSamples(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* f = fopen(path.c_str(), "rb");
    // A missing file gives no samples, which measureSquare turns into a level and rate of zero.
    if (!f) return samples;
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    // Samples start after the 44-byte header, which is skipped without being parsed, so this only
    // suits files with that plain layout. They are stored low byte first: 34 12 becomes $1234, and
    // FF FF becomes -1 through the cast. An odd last byte is ignored.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

// A square wave crosses its middle twice per period, so crossingsPerSecond is twice the frequency.
struct SquareWave {
    int peakToPeak;
    double crossingsPerSecond;
};

// Level and rate of a square wave in the last second of the samples.
SquareWave measureSquare(const std::vector<int16_t>& s) {
    // Measuring only the end leaves out the start of the program. A run of 75 frames gives 75 *
    // 882 = 66 150 samples, so the window begins at sample 22 050, after 25 frames.
    const size_t window = 44100;
    if (s.size() < window) return {0, 0};
    const auto first = s.end() - window;
    const auto [lo, hi] = std::minmax_element(first, s.end());
    // The middle is taken from the wave's own extremes, so a constant offset does not hide the
    // crossings: with -1000 and 3000 the threshold is 1000.
    const int middle = (*lo + *hi) / 2;
    int crossings = 0;
    // Each sample is compared with the one before it, so the loop starts at the second. A sample
    // exactly on the middle counts as high.
    for (auto it = first + 1; it != s.end(); ++it)
        crossings += (*(it - 1) < middle) != (*it < middle);
    // 882 samples per 19 656-cycle frame: 44 210.75 per machine second.
    return {*hi - *lo, crossings * (985248.0 * 882 / 19656) / double(window)};
}
} // namespace

TEST(RunnerSid, VolumeRegisterDigiPlaysOnThe6581AndIsNearlySilentOnThe8580) {
    const std::string program =
        "--load-bin " + fixture("runner_digi.bin") + "@0xC000 --pc 0xC000 --frames 75 --audio ";
    // fixture() only builds a path, so it serves for output files as well. The names differ by
    // model because both recordings are needed at once.
    const std::string wav6581 = fixture("runner_digi_6581.wav");
    const std::string wav8580 = fixture("runner_digi_8580.wav");
    // Without a finished recording there is nothing to measure, so a failed run ends the test
    // here.
    ASSERT_EQ(runRunner(program + wav6581).exitCode, 0);
    ASSERT_EQ(runRunner(program + wav8580 + " --sid-model 8580").exitCode, 0);
    const SquareWave loud = measureSquare(wavSamples(wav6581));
    const SquareWave quiet = measureSquare(wavSamples(wav8580));
    // The three voices' DC scaled by the volume DAC: a 968.8 Hz square.
    EXPECT_GT(loud.peakToPeak, 3000);
    // The factor 2 turns the frequency into crossings, about 1 938 per second, and the tolerance
    // of 2 percent allows roughly 39 either way.
    EXPECT_NEAR(loud.crossingsPerSecond, 2 * 968.8, 2 * 968.8 * 0.02);
    EXPECT_LT(quiet.peakToPeak * 10, loud.peakToPeak) << "the 8580 has almost no DC to modulate";
    std::remove(wav6581.c_str());
    std::remove(wav8580.c_str());
}

TEST(RunnerSid, ModelIsEither6581Or8580) {
    EXPECT_EQ(runRunner("--sid-model 8580 --frames 1").exitCode, 0);
    EXPECT_EQ(runRunner("--sid-model 6581 --frames 1").exitCode, 0);
    EXPECT_EQ(runRunner("--sid-model 6582 --frames 1").exitCode, 2);
    // The model's value is left out, so the next word is another option; it must not pass as a
    // model name.
    EXPECT_EQ(runRunner("--sid-model --frames 1").exitCode, 2);
}
