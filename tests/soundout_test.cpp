// The sound output's lead bookkeeping over a looping stream: which blocks it
// writes, drops or uses to make the pacing catch up, and how it survives a
// block that cannot be written, a stop and the headless WAV capture.
#include "core/machine.h"
#include "headless/headless_seam.h"
#include "host/presenter.h"
#include "sound/sid.h"
#include "sound/soundout.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint32_t kBlock = kSoundBlockBytes;

// A looping buffer whose play cursor the test sets by hand.
class FakeStream : public AudioStream {
  public:
    bool openOk = true;
    uint32_t cursor = 0;
    bool failWrite = false;
    int plays = 0, stops = 0;
    std::vector<uint32_t> writeOffsets;
    std::vector<uint8_t> ring = std::vector<uint8_t>(kSoundRingBytes);

    bool open(void*, uint32_t bytes) override { return openOk && bytes == kSoundRingBytes; }
    void close() override {}
    bool playCursor(uint32_t& offset) override {
        offset = cursor;
        return true;
    }
    bool write(uint32_t offset, const void* samples, uint32_t bytes) override {
        if (failWrite) return false;
        writeOffsets.push_back(offset);
        EXPECT_LE(offset + bytes, kSoundRingBytes) << "a slot never straddles the end of the ring";
        std::memcpy(ring.data() + offset, samples, std::min(bytes, kSoundRingBytes - offset));
        return true;
    }
    bool play() override {
        ++plays;
        return true;
    }
    void stop() override { ++stops; }
};

class SoundOut : public ::testing::Test {
  protected:
    HostSeam savedHost = host;
    FakeStream stream;
    testsupport::RecordedNotices notices;
    CSoundOut out; // its own bookkeeping; the machine's soundOut is left alone

    void SetUp() override {
        host.audio = &stream;
        host.notices = &notices;
        ASSERT_TRUE(out.init(nullptr));
        emulationRunning.store(true); // frame blocks are written only while running
        presenter.skipPacing = 0;
    }
    void TearDown() override {
        emulationRunning.store(false);
        presenter.skipPacing = 0;
        host = savedHost;
    }

    // Writes one frame's block; returns whether it asked the pacing to catch up.
    bool frame() {
        presenter.skipPacing = 0;
        out.writeFrameBlock();
        return presenter.skipPacing != 0;
    }
    int32_t lead() const { return int32_t(out.writtenTotal - out.playedTotal); }
};
} // namespace

TEST_F(SoundOut, EightSlotRingWrapsFrom12348ToZero) {
    for (int i = 0; i < 9; ++i) {
        frame();
        stream.cursor = (stream.cursor + kBlock) % kSoundRingBytes; // keep pace
    }
    const std::vector<uint32_t> expected = {0, 1764, 3528, 5292, 7056, 8820, 10584, 12348, 0};
    EXPECT_EQ(stream.writeOffsets, expected);
    EXPECT_EQ(stream.plays, 9);
}

TEST_F(SoundOut, LeadDecidesBetweenCatchUpWriteAndDrop) {
    // The cursor stands still: the lead grows by one block per frame.
    const struct {
        int leadBlocks;
        bool written, catchUp;
    } expected[] = {{0, true, true},  {1, true, true},  {2, true, false},
                    {3, true, false}, {4, true, false}, {5, false, false}};
    sid.reset();
    sid.writeRegister(1, 0x20, theApp.machineCycles);
    for (const auto& e : expected) {
        const size_t writesBefore = stream.writeOffsets.size();
        const uint32_t offsetBefore = out.writeOffset;
        theApp.machineCycles += 19656;
        const bool catchUp = frame();
        // Heard or not, the chip has run up to the frame end.
        EXPECT_EQ(sid.clockedUpTo(), theApp.machineCycles + 1);
        EXPECT_EQ(lead(), e.leadBlocks * int32_t(kBlock));
        EXPECT_EQ(stream.writeOffsets.size() > writesBefore, e.written) << e.leadBlocks;
        EXPECT_EQ(catchUp, e.catchUp) << e.leadBlocks;
        if (!e.written) {
            EXPECT_EQ(out.writeOffset, offsetBefore);
            EXPECT_LE(sid.samplesReady(), kSoundBlockSamples); // the frame's samples went
        }
    }
    sid.reset();
    sid.clockTo(theApp.machineCycles);
    theApp.machineCycles = 0;
    sid.restartClock(0);
}

// How a DirectSound buffer loses a block is the Windows stream's own
// (tests/win32/sound_test.cpp).
TEST_F(SoundOut, BlockThatCannotBeWrittenIsLostAndNothingPlays) {
    stream.failWrite = true;
    frame();
    EXPECT_EQ(stream.plays, 0);
    EXPECT_EQ(out.writeOffset, 0u);
    stream.failWrite = false;
    frame();
    EXPECT_EQ(stream.writeOffsets.back(), 0u); // the same slot next time
    EXPECT_EQ(stream.plays, 1);
}

TEST_F(SoundOut, StopAndRestartKeepTheTotals) {
    for (int i = 0; i < 3; ++i)
        frame();
    out.stop();
    EXPECT_EQ(stream.stops, 1);
    frame(); // the cursor did not move while stopped: the lead carries on
    EXPECT_EQ(out.writtenTotal, 3 * kBlock);
    EXPECT_EQ(out.playedTotal, 0u);
    EXPECT_EQ(stream.writeOffsets.back(), 3 * kBlock);
    EXPECT_EQ(stream.plays, 4); // play after each block also restarts the stream
}

TEST_F(SoundOut, CursorPastTheWrittenAudioPutsTheNextBlockJustAhead) {
    frame();
    frame();
    stream.cursor = 5000; // starved: played past the two blocks written
    EXPECT_TRUE(frame());
    EXPECT_EQ(stream.writeOffsets.back(), 3 * kBlock); // the first slot after 5000
    EXPECT_EQ(lead(), int32_t(3 * kBlock - 5000));
}

TEST_F(SoundOut, StoppedEmulationOrMissingDeviceWritesNothing) {
    emulationRunning.store(false); // the debugger's step
    frame();
    EXPECT_TRUE(stream.writeOffsets.empty());
    EXPECT_EQ(stream.stops, 1);

    emulationRunning.store(true);
    stream.openOk = false;
    CSoundOut silent;
    EXPECT_FALSE(silent.init(nullptr));
    silent.writeFrameBlock();
    silent.stop();
    EXPECT_EQ(stream.stops, 1);
    EXPECT_EQ(presenter.skipPacing, 0);
}

TEST(HeadlessAudioStream, KeepsThreeBlocksQueuedAndCapturesEveryBlock) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvanel-sound-" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    HostSeam saved = host;
    HeadlessAudio* stream = new HeadlessAudio; // outlives the sound output below
    host.audio = stream;
    {
        CSoundOut out;
        ASSERT_TRUE(out.init(nullptr));
        ASSERT_TRUE(stream->startCapture(path));
        emulationRunning.store(true);
        sid.reset();
        int catchUps = 0;
        for (int i = 0; i < 20; ++i) {
            presenter.skipPacing = 0;
            out.writeFrameBlock();
            catchUps += presenter.skipPacing;
        }
        emulationRunning.store(false);
        EXPECT_EQ(catchUps, 2); // only while the first two blocks build the lead
        EXPECT_EQ(int32_t(out.writtenTotal - out.playedTotal), 3 * int32_t(kBlock));
        ASSERT_TRUE(stream->finishCapture());
        out.release();
    }
    delete stream;
    host = saved;
    presenter.skipPacing = 0;

    std::ifstream wav(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), {});
    std::remove(path.c_str());
    ASSERT_EQ(bytes.size(), 44u + 20 * kBlock);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    const uint32_t dataBytes =
        bytes[40] | bytes[41] << 8 | bytes[42] << 16 | uint32_t(bytes[43]) << 24;
    EXPECT_EQ(dataBytes, 20 * kBlock);
    EXPECT_EQ(int16_t(bytes[44] | bytes[45] << 8), 0); // volume 0 after the reset: silence
}

namespace {
class PulledRing : public AudioRing {
  public:
    bool open(void*, uint32_t bytes) override {
        allocateRing(bytes);
        return true;
    }
    void close() override { freeRing(); }
    bool play() override { return true; }
    void stop() override {}
};
} // namespace

TEST(AudioRingStream, WritesAcrossTheEndAndPullsInALoop) {
    PulledRing ring;
    ASSERT_TRUE(ring.open(nullptr, 8));
    ASSERT_TRUE(ring.write(6, "abcd", 4)); // "ab" at the end, "cd" at the start
    EXPECT_FALSE(ring.write(8, "x", 1));
    EXPECT_FALSE(ring.write(0, "123456789", 9));

    uint8_t out[12];
    ring.pull(out, 12); // starved: the loop plays its old content again
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), std::string("cd\0\0\0\0abcd\0\0", 12));
    uint32_t cursor = 0;
    ASSERT_TRUE(ring.playCursor(cursor));
    EXPECT_EQ(cursor, 4u);
}
