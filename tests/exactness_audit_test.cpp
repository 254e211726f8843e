// The fast paths against the plain ones: chips that skip known cycles
// (CIA quiet runs, the drive's VIAs and read chain, a SID at rest) must end
// exactly where the same machine ends when it is looked at, settled or saved
// and reloaded in between; the C64 bus's page tables must say what the
// address decoder says in every banking of the CPU port.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/savestate.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "headless/capture.h"
#include "host/hostclock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The machine on the headless seam and a virtual clock, with the ROM
// images it had given back at the end.
class MachineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        savedKernal.assign(kernalRom, kernalRom + kKernalSize);
        savedDriveRom.assign(driveRom, driveRom + kDriveRomSize);
        savedHost = host;
        installHeadlessSeam();
        setHostClock(&clock);
        testsupport::installParkingKernal();
    }
    void TearDown() override {
        theApp.stopAtCycle.store(0);
        diskImage.mount("");
        std::copy(savedKernal.begin(), savedKernal.end(), kernalRom);
        std::copy(savedDriveRom.begin(), savedDriveRom.end(), driveRom);
        host = savedHost;
        theApp.resetMachine();
    }
    static void runSlicesTo(uint64_t until) { testsupport::runSlicesTo(until); }
    VirtualClock clock;
    std::vector<uint8_t> savedKernal, savedDriveRom;
    HostSeam savedHost;
};

// What is done at each stop of a run: nothing (the slices go on), a state
// taken and thrown away, or a state taken and loaded back.
enum class AtStops { nothing, captureState, reloadState };

// Where two states first differ: the section's tag and the offset in it.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a == b) return "the same";
    size_t at = kStateHeaderSize;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    std::string tag = "header";
    size_t start = 0;
    for (size_t p = kStateHeaderSize; p + 8 <= a.size() && p <= at;) {
        tag.assign(reinterpret_cast<const char*>(&a[p]), 4);
        start = p + 8;
        const uint32_t length =
            uint32_t(a[p + 4] | a[p + 5] << 8 | a[p + 6] << 16 | a[p + 7] << 24);
        p = start + length;
    }
    return tag + " +" + std::to_string(at - start) + " of " + std::to_string(a.size());
}

struct RunOutcome {
    std::vector<uint8_t> state;
    std::vector<uint8_t> wav;
};

class LazyChips : public MachineFixture {
  protected:
    // A program at $C000 on the C64 (the busy screen: all CIA timers, bad
    // lines, sprites, three voices; the VIC chaos: register and bank writes
    // at every cycle of the line) or, without one, a parked CPU that leaves
    // the SID at rest; with `drive`, the roaming firmware on a fresh disk
    // that a second one replaces half way.
    RunOutcome run(const char* program, bool drive, AtStops atStops, uint64_t every) {
        if (drive) {
            const std::vector<uint8_t> rom = readFile(ORVANEL_TEST_BIN_DIR "/drive_roamer.bin");
            EXPECT_EQ(rom.size(), size_t(kDriveRomSize));
            if (rom.size() != kDriveRomSize) return {};
            std::copy(rom.begin(), rom.end(), driveRom);
        } else {
            std::fill(driveRom, driveRom + kDriveRomSize, uint8_t(0));
        }
        // The same disk paths in every run: a state names its disk.
        const std::string first = (dir / "first.d64").string();
        const std::string second = (dir / "second.d64").string();
        {
            EXPECT_EQ(
                std::system(("'" ORVANEL_COST_DIR "/orvanel-cost-disk' '" + first + "'").c_str()),
                0);
            std::vector<uint8_t> other = readFile(first);
            for (size_t i = 0; i < other.size(); ++i)
                other[i] = uint8_t(other[i] ^ (i >> 8));
            std::ofstream(second, std::ios::binary)
                .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
        }
        // Every run starts from the same state: RAM, the SID's oscillators
        // and the drive outlive a reset.
        if (start.empty()) {
            theApp.resetMachine();
            std::fill(driveRam, driveRam + kDriveRamSize, uint8_t(0));
            if (program) {
                const std::vector<uint8_t> bytes = readFile(program);
                EXPECT_FALSE(bytes.empty()) << program;
                std::copy(bytes.begin(), bytes.end(), c64Ram + 0xC000);
                cpuC64.pc = 0xC000;
                cpuC64.microOp = MicroOp::Fetch;
            }
            EXPECT_TRUE(theApp.insertDiskFile(first).ok());
            start = captureMachineState();
        }
        {
            const LoadResult r = restoreMachineState(start.data(), start.size(), "start.ovs");
            EXPECT_TRUE(r.ok()) << r.notice();
        }
        EXPECT_TRUE(theApp.insertDiskFile(first).ok()); // the fresh disk
        const std::string wavPath = (dir / "sound.wav").string();
        startWavCapture(wavPath);
        const uint64_t total = kTotalCycles;
        bool changed = !drive;
        for (uint64_t at = every; at < total; at += every) {
            if (!changed && at >= total / 2) {
                runSlicesTo(total / 2);
                EXPECT_TRUE(theApp.insertDiskFile(second).ok());
                changed = true;
            }
            runSlicesTo(at);
            if (atStops == AtStops::nothing) continue;
            const std::vector<uint8_t> state = captureMachineState();
            if (atStops == AtStops::reloadState) {
                const LoadResult r = restoreMachineState(state.data(), state.size(), "mid.ovs");
                EXPECT_TRUE(r.ok()) << r.notice() << " at cycle " << at;
            }
        }
        if (!changed) {
            runSlicesTo(total / 2);
            EXPECT_TRUE(theApp.insertDiskFile(second).ok());
        }
        runSlicesTo(total);
        finishWavCapture();
        RunOutcome outcome;
        outcome.state = captureMachineState();
        outcome.wav = readFile(wavPath);
        return outcome;
    }
    std::vector<uint8_t> start;
    testsupport::TempDir dir{"audit"};
    static constexpr uint64_t kTotalCycles = 40 * 19656;
};

// Stops at many phases of the chips' runs (a prime number of cycles apart,
// so they fall on every part of a frame, a timer period and a disk byte).
TEST_F(LazyChips, StatesTakenOrReloadedMidRunChangeNothingThatFollows) {
    const char* busyScreen = ORVANEL_COST_DIR "/busy_screen.bin";
    const char* vicChaos = ORVANEL_TEST_BIN_DIR "/vic_chaos.bin";
    struct Case {
        const char* what;
        const char* program;
        bool drive;
    } cases[] = {
        {"busy screen, drive roaming the disk", busyScreen, true},
        {"parked computer, SID at rest, drive roaming the disk", nullptr, true},
        {"parked computer, SID at rest, drive on a ROM of zeros", nullptr, false},
        {"busy screen, drive on a ROM of zeros", busyScreen, false},
        {"VIC chaos, drive on a ROM of zeros", vicChaos, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start.clear();
        for (uint64_t every : {7919u, 31337u}) {
            SCOPED_TRACE(every);
            const RunOutcome plain = run(c.program, c.drive, AtStops::nothing, every);
            ASSERT_FALSE(plain.state.empty());
            const RunOutcome again = run(c.program, c.drive, AtStops::nothing, every);
            EXPECT_EQ(firstDifference(again.state, plain.state), "the same")
                << "the same run twice";
            EXPECT_TRUE(again.wav == plain.wav) << "the same run twice";
            const RunOutcome looked = run(c.program, c.drive, AtStops::captureState, every);
            EXPECT_EQ(firstDifference(looked.state, plain.state), "the same");
            EXPECT_TRUE(looked.wav == plain.wav) << looked.wav.size() << " " << plain.wav.size();
            const RunOutcome reloaded = run(c.program, c.drive, AtStops::reloadState, every);
            EXPECT_EQ(firstDifference(reloaded.state, plain.state), "the same");
        }
    }
}
} // namespace

namespace {
// RAM and the three ROMs filled with patterns that tell them apart.
struct DistinctMemory {
    std::vector<uint8_t> ram, basic, kernal, chars;
    DistinctMemory()
        : ram(c64Ram, c64Ram + kC64RamSize), basic(basicRom, basicRom + kBasicSize),
          kernal(kernalRom, kernalRom + kKernalSize), chars(charRom, charRom + kCharSize) {
        for (uint32_t a = 0; a < kC64RamSize; ++a)
            c64Ram[a] = uint8_t(a * 7 + (a >> 8));
        for (uint32_t a = 0; a < kBasicSize; ++a)
            basicRom[a] = uint8_t(a * 3 + 0x11 + (a >> 8));
        for (uint32_t a = 0; a < kKernalSize; ++a)
            kernalRom[a] = uint8_t(a * 5 + 0x23 + (a >> 9));
        for (uint32_t a = 0; a < kCharSize; ++a)
            charRom[a] = uint8_t(a * 11 + 0x37 + (a >> 7));
    }
    ~DistinctMemory() {
        std::copy(ram.begin(), ram.end(), c64Ram);
        std::copy(basic.begin(), basic.end(), basicRom);
        std::copy(kernal.begin(), kernal.end(), kernalRom);
        std::copy(chars.begin(), chars.end(), charRom);
    }
};

// Every page the bus takes from its tables reads what the decoder reads and
// writes where the decoder writes (RAM, also under a visible ROM).
void expectTablesFollowTheDecoder(const char* how) {
    SCOPED_TRACE(how);
    for (unsigned page = 1; page < 256; ++page) {
        const uint16_t base = uint16_t(page << 8);
        if (const uint8_t* readPage = cpuC64.readPage(page)) {
            for (unsigned offset : {0x00u, 0x5Au, 0xFFu})
                ASSERT_EQ(readPage[offset], cpuC64.read(uint16_t(base + offset)))
                    << "page $" << std::hex << page << " offset $" << offset;
        } else {
            // Left to the decoder: only where it does more than a memory read.
            EXPECT_TRUE(cpuC64.ioVisible && page >= 0xD0 && page < 0xE0) << "page " << page;
        }
        if (uint8_t* writePage = cpuC64.writePage(page)) {
            EXPECT_EQ(writePage, c64Ram + base) << "page " << page;
            EXPECT_FALSE(cpuC64.ioVisible && page >= 0xD0 && page < 0xE0) << "page " << page;
        } else {
            EXPECT_TRUE(cpuC64.ioVisible && page >= 0xD0 && page < 0xE0) << "page " << page;
        }
    }
}
} // namespace

// LORAM, HIRAM and CHAREN from the port's data bits, and an input pin
// reading high whatever its data bit holds: every combination of both
// registers, set by a program's store, a state load and the monitor.
TEST_F(MachineFixture, BusPageTablesFollowThePortInEveryBanking) {
    theApp.resetMachine();
    const DistinctMemory memory;
    for (uint8_t direction : {uint8_t(0x2F), uint8_t(0x07), uint8_t(0x05), uint8_t(0x00)}) {
        for (uint8_t data = 0; data < 8; ++data) {
            cpuC64.write(0x0000, direction);
            cpuC64.write(0x0001, uint8_t(0x30 | data));
            const std::string how =
                "direction " + std::to_string(direction) + " data " + std::to_string(data);
            expectTablesFollowTheDecoder(how.c_str());
        }
    }
    // A state brings its own banking; the tables follow it.
    cpuC64.write(0x0000, 0x2F);
    cpuC64.write(0x0001, 0x30); // all RAM
    const std::vector<uint8_t> allRam = captureMachineState();
    cpuC64.write(0x0001, 0x37); // ROMs and I/O
    ASSERT_TRUE(restoreMachineState(allRam.data(), allRam.size(), "ram.ovs").ok());
    EXPECT_FALSE(cpuC64.ioVisible);
    expectTablesFollowTheDecoder("after a state load");
    cpuC64.write(0x0001, 0x37);
    const std::vector<uint8_t> roms = captureMachineState();
    cpuC64.write(0x0001, 0x30);
    ASSERT_TRUE(restoreMachineState(roms.data(), roms.size(), "roms.ovs").ok());
    EXPECT_TRUE(cpuC64.ioVisible);
    expectTablesFollowTheDecoder("after a state load back to the ROMs");
}

// The eight-cycle read-modify-write opcodes use every entry of their row:
// a state taken at the boundary after one must load.
TEST_F(MachineFixture, StateTakenAfterAnEightCycleInstructionLoads) {
    theApp.resetMachine();
    const uint8_t program[] = {0x13, 0x10, 0x4C, 0x00, 0x10}; // SLO ($10),Y; JMP $1000
    std::copy(std::begin(program), std::end(program), c64Ram + 0x1000);
    cpuC64.pc = 0x1000;
    cpuC64.microOp = MicroOp::Fetch;
    for (int cycle = 0; cycle < 200; ++cycle) {
        theApp.clockStep();
        if (cpuC64.opcode == 0x13 && cpuC64.microOp == MicroOp::Fetch) break;
    }
    ASSERT_EQ(cpuC64.opcode, 0x13);
    ASSERT_EQ(cpuC64.microOp, MicroOp::Fetch);
    EXPECT_EQ(cpuC64.microIndex, 8);
    const std::vector<uint8_t> state = captureMachineState();
    const LoadResult loaded = restoreMachineState(state.data(), state.size(), "slo.ovs");
    EXPECT_TRUE(loaded.ok()) << loaded.notice();
    EXPECT_TRUE(captureMachineState() == state);
}

// The disk firmware reading a track byte after byte: a state reloaded at
// any cycle of a byte must leave the read chain where it stood, also when a
// cell with a reversal starts before the next bit clock and still waits for
// it (the load's cursor must not pass over it).
TEST_F(MachineFixture, ReadChainReloadedAtAnyCycleOfAByteReadsOn) {
    testsupport::TempDir dir{"readchain"};
    const std::vector<uint8_t> rom = readFile(ORVANEL_COST_DIR "/drive_read.rom");
    ASSERT_EQ(rom.size(), size_t(kDriveRomSize));
    std::copy(rom.begin(), rom.end(), driveRom);
    const std::string disk = (dir / "disk.d64").string();
    ASSERT_EQ(std::system(("'" ORVANEL_COST_DIR "/orvanel-cost-disk' '" + disk + "'").c_str()), 0);
    theApp.resetMachine();
    ASSERT_TRUE(theApp.insertDiskFile(disk).ok());
    runSlicesTo(theApp.machineCycles + 399980);
    const std::vector<uint8_t> start = captureMachineState();
    for (uint64_t stop = 1; stop < 64; ++stop) {
        SCOPED_TRACE(stop);
        ASSERT_TRUE(restoreMachineState(start.data(), start.size(), "start.ovs").ok());
        const uint64_t from = theApp.machineCycles;
        runSlicesTo(from + 2000);
        const std::vector<uint8_t> plain = captureMachineState();
        ASSERT_TRUE(restoreMachineState(start.data(), start.size(), "start.ovs").ok());
        runSlicesTo(from + stop);
        const std::vector<uint8_t> mid = captureMachineState();
        ASSERT_TRUE(restoreMachineState(mid.data(), mid.size(), "mid.ovs").ok());
        runSlicesTo(from + 2000);
        EXPECT_EQ(firstDifference(captureMachineState(), plain), "the same");
    }
}
