// Program files into C64 RAM, the start command chosen by file type, and the
// typing of that command into the KERNAL keyboard buffer.
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/diskimage.h"
#include "host/hostclock.h"
#include "loader/loader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// RAM is filled with this byte before each load, so a stray write shows up as a changed value. A
// word that was left alone reads back as $A5A5.
constexpr uint8_t kUntouched = 0xA5;

// Builds a PRG image: the load address, low byte first, then `length` bytes that step by 3, so a
// copy shifted by one byte does not match. prg(0x0801, 300) gives 302 bytes starting 01 08 01 04
// 07.
Bytes prg(uint16_t address, size_t length) {
    Bytes b{uint8_t(address), uint8_t(address >> 8)};
    for (size_t i = 0; i < length; ++i)
        b.push_back(uint8_t(i * 3 + 1));
    return b;
}

// Puts 26 filler bytes in front of a complete PRG image. The load address is then at offset 26 and
// the program itself at offset 28.
Bytes p00(const Bytes& body) {
    Bytes b(26 + body.size(), 'h');
    std::copy(body.begin(), body.end(), b.begin() + 26);
    return b;
}

// A container whose first entry says start..end, with its data at dataPos.
Bytes t64(uint16_t start, uint16_t end, uint32_t dataPos, size_t containerSize) {
    Bytes b(containerSize, 0);
    // The pattern covers the whole container first and the entry fields are written over it, so a
    // copy from the wrong offset brings in the wrong bytes.
    for (size_t i = 0; i < containerSize; ++i)
        b[i] = uint8_t(i * 5 + 2);
    // Stores a word low byte first. The last field ends at offset 75, so containerSize must be at
    // least 76; shorter containers are built directly as Bytes.
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    put16(66, start);
    put16(68, end);
    put16(72, uint16_t(dataPos));
    put16(74, uint16_t(dataPos >> 16));
    return b;
}

uint16_t ramWord(uint16_t at) {
    return uint16_t(c64Ram[at] | c64Ram[at + 1] << 8);
}

// The queue is stored back to front: the next key sits at typedTextCount - 1 and the last one at
// index 0. Reading downwards gives the text in typing order.
std::string pendingText() {
    std::string s;
    for (int i = theApp.typedTextCount.load() - 1; i >= 0; --i)
        s += char(theApp.typedText[i]);
    return s;
}

// Gives each test its own scratch directory, RAM full of kUntouched and an empty typing queue. The
// queue and RAM are global, so a test must not rely on what an earlier one left there.
struct LoaderFiles : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() /
              ("orvanel-loader-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        std::memset(c64Ram, kUntouched, kC64RamSize);
        theApp.typedTextCount = 0;
    }
    void TearDown() override {
        theApp.typedTextCount = 0;
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the caller hands the path to a loader.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
};
} // namespace

TEST_F(LoaderFiles, EachFormatCopiesItsProgramAndSetsTheEndPointers) {
    enum Kind { Prg, P00, T64 };
    const struct {
        const char* what;
        Kind kind;
        Bytes file;
        const char* refusal; // nullptr: taken
        // The end pointer is one past the last program byte but stops at $FFFF. It comes from the
        // T64 entry even when the data is cut short: that case still expects $0A00.
        uint16_t start, end; // expected load address and end pointer
        // $FF00 with $200 bytes keeps only $FF of them, up to $FFFE. The T64 from $0801 to $0A00
        // takes 511 bytes, and the shortened one 0x180 - 0x100 = 0x80.
        size_t copied;       // program bytes in RAM from start
        size_t fileOffset;   // where they come from in the file
    } cases[] = {
        {"basic prg", Prg, prg(0x0801, 300), nullptr, 0x0801, 0x0801 + 300, 300, 2},
        {"prg without program bytes", Prg, prg(0xC000, 0), nullptr, 0xC000, 0xC000, 0, 2},
        {"prg cut before $FFFF", Prg, prg(0xFF00, 0x200), nullptr, 0xFF00, 0xFFFF, 0xFF, 2},
        {"prg at $FFFF", Prg, prg(0xFFFF, 4), nullptr, 0xFFFF, 0xFFFF, 0, 2},
        {"empty prg", Prg, {}, "a PRG needs at least a 2-byte load address", 0, 0, 0, 0},
        {"prg of one byte", Prg, {0x01}, "a PRG needs at least a 2-byte load address", 0, 0, 0, 0},
        {"p00", P00, p00(prg(0x1000, 77)), nullptr, 0x1000, 0x1000 + 77, 77, 28},
        {"p00 with a short header", P00, Bytes(27, 1),
         "a P00 needs its 26-byte header and a 2-byte load address", 0, 0, 0, 0},
        {"t64 copies exactly end - start", T64, t64(0x0801, 0x0A00, 0x400, 0x2000), nullptr, 0x0801,
         0x0A00, 511, 0x400},
        {"t64 data cut short", T64, t64(0x0801, 0x0A00, 0x100, 0x180), nullptr, 0x0801, 0x0A00,
         0x80, 0x100},
        {"t64 position uses its low 16 bits", T64, t64(0x2000, 0x2010, 0x10100, 0x200), nullptr,
         0x2000, 0x2010, 16, 0x100},
        {"t64 end below start", T64, t64(0x0A00, 0x0801, 0x100, 0x2000),
         "the T64's first entry ends ($0801) before it starts ($0A00)", 0, 0, 0, 0},
        {"t64 data beyond the file", T64, t64(0x0801, 0x0A00, 0x900, 0x800),
         "the T64's first entry points beyond the end of the file", 0, 0, 0, 0},
        {"t64 without a directory entry", T64, Bytes(73, 0),
         "a T64 needs at least its first directory entry (74 bytes)", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(c64Ram, kUntouched, kC64RamSize);
        // A marker no case uses as its load address, so a refused load can be seen to have left
        // the field alone.
        programLoader.loadAddress = 0x1234;
        const std::string path = write("file", c.file);
        const LoadResult result = c.kind == Prg   ? programLoader.loadPrg(path)
                                  : c.kind == P00 ? programLoader.loadP00(path)
                                                  : programLoader.loadT64(path);
        // A successful load has an empty reason. A refusal gives the path, a colon and the text
        // from the table.
        ASSERT_EQ(result.reason(), c.refusal ? path + ": " + c.refusal : "");
        if (!result) {
            EXPECT_EQ(programLoader.loadAddress, 0x1234);
            EXPECT_TRUE(std::all_of(c64Ram, c64Ram + kC64RamSize,
                                    [](uint8_t b) { return b == kUntouched; }));
            continue;
        }
        EXPECT_EQ(programLoader.loadAddress, c.start);
        // BASIC's start of variables, start of arrays and end of arrays, then the KERNAL's
        // end-of-load address: all four must hold the end pointer.
        for (uint16_t pointer : {0x2D, 0x2F, 0x31, 0xAE})
            EXPECT_EQ(ramWord(pointer), c.end) << pointer;
        EXPECT_EQ(ramWord(0x2B), uint16_t(kUntouched * 0x101)); // start of BASIC stays
        EXPECT_TRUE(std::equal(c.file.begin() + long(c.fileOffset),
                               c.file.begin() + long(c.fileOffset + c.copied), c64Ram + c.start));
        // Computed as size_t so that an end past $FFFF would not wrap to zero. The byte after the
        // program must be untouched; zero page is left out because the pointers are written there.
        const size_t after = c.start + c.copied;
        if (after < kC64RamSize && after >= 0x100) {
            EXPECT_EQ(c64Ram[after], kUntouched);
        }
        // The top byte of RAM stays unwritten in every accepted case, even for the PRG whose load
        // address is $FFFF.
        EXPECT_EQ(c64Ram[0xFFFF], kUntouched);
    }
    const std::string missing = (dir / "missing.prg").string();
    EXPECT_EQ(programLoader.loadPrg(missing).reason(), missing + ": no such file");
    EXPECT_EQ(programLoader.loadT64(dir.string()).reason(), dir.string() + ": is a directory");
}

TEST_F(LoaderFiles, StartCommandFollowsTheFileTypeInAnyCase) {
    // 683 blocks of 256 bytes make 174 848, the size of a plain 35-track D64.
    Bytes image(683 * 256, 0);
    const struct {
        std::string name;
        Bytes file;
        bool ok;
        // Load addresses $0800 and $0801 are started with RUN, the others here with SYS and the
        // address in decimal: $C000 becomes 49152. A refused file must leave nothing queued.
        const char* typed;
    } cases[] = {
        {"game.PRG", prg(0x0801, 10), true, "RUN\r"},
        {"game.prg", prg(0x0800, 10), true, "RUN\r"},
        {"tool.prg", prg(0xC000, 10), true, "SYS 49152\r"},
        {"tool.P00", p00(prg(0x1000, 10)), true, "SYS 4096\r"},
        {"tape.t64", t64(0x0801, 0x0810, 0x60, 0x100), true, "RUN\r"},
        {"disk.D64", image, true, "LOAD \"*\",8,1\rRUN\r"},
        {"game.prg.bak", prg(0x0801, 10), false, ""},
        {"noextension", prg(0x0801, 10), false, ""},
        {"short.d64", Bytes(1000, 0), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.typedTextCount = 0;
        EXPECT_EQ(theApp.autostartProgram(write(c.name, c.file)).ok(), c.ok);
        EXPECT_EQ(pendingText(), c.typed);
    }
    diskImage.mount(""); // leave the drive with an empty surface
}

TEST_F(LoaderFiles, RefusedDiskInsertNamesTheReasonAndKeepsThePreviousDisk) {
    Bytes image(683 * 256, 0);
    image[CDiskImage::firstBlockOfTrack[18] * 256 + 0xA2] = 'Q'; // disk ID, in every header
    ASSERT_TRUE(theApp.insertDiskFile(write("disk.d64", image)));
    // Copied by value, so the comparison after each refusal is against the surface as it was
    // before, not against the live one.
    const std::vector<uint8_t> surface = diskImage.surface(36).bytes; // track 18
    const struct {
        std::string path;
        std::string why;
    } refused[] = {
        {write("disk.prg", image), "Insert disk image takes .d64 or .g64 files"},
        {write("big.d64", Bytes(1 << 20, 0)),
         "1 048 576 bytes is not a disk image size (174 848, 175 531, 196 608, 197 376, 205 312 "
         "or 206 114)"},
        {(dir / "missing.d64").string(), "no such file"},
        {(dir / "folder.d64").string(), "is a directory"},
    };
    // The table only holds the path; the directory has to exist before the loop. Its .d64 ending
    // gets it past the extension check, so the refusal is about the directory.
    fs::create_directories(dir / "folder.d64");
    for (const auto& c : refused) {
        EXPECT_EQ(theApp.insertDiskFile(c.path).reason(), c.path + ": " + c.why);
        EXPECT_TRUE(diskImage.imageFile.is_open()) << c.path;
        EXPECT_EQ(diskImage.surface(36).bytes, surface) << c.path;
    }
    // Inserting a disk, accepted or refused, queues no start command; autostartProgram does that.
    EXPECT_EQ(pendingText(), "");
    diskImage.mount("");
}

TEST_F(LoaderFiles, TypedTextGoesOneKeyPerFrameIntoAnEmptyBuffer) {
    theApp.queueTypedText("RUN\r");
    std::string typed;
    for (int frame = 0; frame < 12; ++frame) {
        // Frames 0, 3, 6 and 9 find the buffer empty, which gives exactly the four keys of
        // "RUN\r".
        const bool bufferEmpty = frame % 3 == 0; // the KERNAL takes a key every third frame
        c64Ram[0xC6] = bufferEmpty ? 0 : 1;
        // $C6 is the KERNAL's count of waiting keys and $0277 the first buffer byte. Clearing the
        // byte shows whether this frame wrote a key.
        c64Ram[0x0277] = 0;
        theApp.typeNextKey();
        EXPECT_EQ(c64Ram[0xC6], 1) << frame;
        if (bufferEmpty)
            typed += char(c64Ram[0x0277]);
        else
            EXPECT_EQ(c64Ram[0x0277], 0) << frame;
        // The count drops only on frames that typed: 3 after frame 0, still 3 after frame 2, 2
        // after frame 3 and 0 from frame 9 on.
        EXPECT_EQ(theApp.typedTextCount.load(), 4 - (frame / 3 + 1)) << frame;
    }
    EXPECT_EQ(typed, "RUN\r");
    c64Ram[0xC6] = 0;
    theApp.typeNextKey(); // nothing left to type
    EXPECT_EQ(c64Ram[0xC6], 0);
}

TEST_F(LoaderFiles, QueuedTextReplacesPendingTextUpToEightyCharacters) {
    theApp.queueTypedText("LIST\r");
    theApp.queueTypedText("RUN\r");
    EXPECT_EQ(pendingText(), "RUN\r");
    // One character over the limit refuses the whole text instead of cutting it, and the pending
    // text stays.
    theApp.queueTypedText(std::string(81, 'A').c_str());
    EXPECT_EQ(pendingText(), "RUN\r");
    const std::string longest(80, 'B');
    theApp.queueTypedText(longest.c_str());
    EXPECT_EQ(pendingText(), longest);
}

TEST_F(LoaderFiles, AutoLoadResetsRunsLoadsAndKeepsTheMachineRunning) {
    testsupport::installParkingKernal();
    VirtualClock clock;
    setHostClock(&clock);
    const Bytes file = prg(0xC000, 64);
    // Text left from before must not be typed ahead of the new start command.
    theApp.queueTypedText("STALE\r");
    const LoadResult loaded = theApp.autoLoadFile(write("tool.prg", file));
    // Sampled before stopEmulation, which would make it false. RAM and the queue are compared only
    // after the stop, when the emulation thread no longer changes them.
    const bool runningAfterLoad = emulationRunning.load();
    theApp.stopEmulation();
    // The clock lives on this stack frame, so it is taken out once the emulation has stopped and
    // before the test returns.
    setHostClock(nullptr);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(runningAfterLoad);
    EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), c64Ram + 0xC000));
    // A frame may already have typed the first key: the looping KERNAL never takes it.
    const std::string typed = c64Ram[0xC6] == 1 ? std::string(1, char(c64Ram[0x0277])) : "";
    EXPECT_EQ(typed + pendingText(), "SYS 49152\r");
}

TEST_F(LoaderFiles, RefusedAutoLoadLeavesTheMachineAsItWas) {
    testsupport::installParkingKernal();
    theApp.resetMachine();
    std::memset(c64Ram + 0x0800, 0x77, 0x1000); // a program the user would lose to a reset
    theApp.queueTypedText("LIST\r");
    // Taken after the marker bytes and the queued text are in place. RAM, cycle count and program
    // counter together would show a reset or a run, so a refusal has to come before the machine is
    // touched.
    const Bytes ram(c64Ram, c64Ram + kC64RamSize);
    const uint64_t cycles = theApp.machineCycles;
    const uint16_t pc = cpuC64.pc;
    const struct {
        std::string path;
        std::string why;
    } refused[] = {
        {write("tool.bak", prg(0xC000, 64)), "Auto Load takes .prg, .p00, .t64, .d64 or .g64 files"},
        {write("empty.prg", {}), "a PRG needs at least a 2-byte load address"},
        {write("junk.d64", Bytes(100000, 0)),
         "100 000 bytes is not a disk image size (174 848, 175 531, 196 608, 197 376, 205 312 or "
         "206 114)"},
        {(dir / "gone.prg").string(), "no such file"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(theApp.autoLoadFile(c.path).reason(), c.path + ": " + c.why);
        EXPECT_FALSE(emulationRunning.load()) << c.path; // stopped before, stopped after
        EXPECT_EQ(theApp.machineCycles, cycles) << c.path;
        EXPECT_EQ(cpuC64.pc, pc) << c.path;
        EXPECT_TRUE(std::equal(ram.begin(), ram.end(), c64Ram)) << c.path;
        EXPECT_EQ(pendingText(), "LIST\r") << c.path;
    }
}
