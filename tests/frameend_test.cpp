// The presenter's frame end over a fake surface and a stepping clock: the
// lock contract, pacing, the sound block, the speed figure, the drive
// indicators and the palette; and the PNG of a finished frame.
#include "core/machine.h"
#include "drive/cpu1541.h"
#include "headless/headless_seam.h"
#include "host/hostclock.h"
#include "host/presenter.h"
#include "sound/soundout.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint16_t kPitch = 400; // wider than the frame, as a texture may be

class FakeSurface : public VideoSurface {
  public:
    std::vector<uint16_t> pixels = std::vector<uint16_t>(size_t(kPitch) * kFrameHeight);
    std::vector<uint16_t> published;
    std::string calls; // U publish, P present, L lock
    bool failLock = false, failPresent = false;
    int32_t clientWidth = 736, clientHeight = 542;
    FramePlacement placement{};

    bool create(void*, bool) override { return true; }
    void release() override {}
    bool lock(uint16_t*& p, uint16_t& pitch) override {
        if (failLock) return false;
        calls += 'L';
        p = pixels.data();
        pitch = kPitch;
        return true;
    }
    void publish() override {
        calls += 'U';
        published = pixels;
    }
    bool present(const FramePlacement& where) override {
        calls += 'P';
        placement = where;
        return !failPresent;
    }
    void setFilter(bool) override {}
    bool clientSize(int32_t& w, int32_t& h) override {
        w = clientWidth;
        h = clientHeight;
        return true;
    }
};

// Each reading moves the clock on by `step` microseconds.
class StepClock : public HostClock {
  public:
    uint64_t now = 1000000, step = 1000;
    uint64_t ticks() override { return now += step; }
    uint64_t ticksPerSecond() override { return 1000000; }
    void sleepMs(uint32_t ms) override { now += uint64_t(ms) * 1000; }
};

class CountingAudio : public HeadlessAudio {
  public:
    int blocks = 0, stops = 0;
    bool write(uint32_t offset, const void* samples, uint32_t bytes) override {
        ++blocks;
        return HeadlessAudio::write(offset, samples, bytes);
    }
    void stop() override { ++stops; }
};

class RecordingNotices : public HostNotices {
  public:
    std::vector<std::string> boxes;
    int speedChanges = 0;
    void messageBox(const char* text, const char* caption) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }
    void speedChanged() override { ++speedChanges; }
    void debugOutput(const char*) override {}
};

void clearSoundBookkeeping() {
    soundOut.writeOffset = soundOut.lastWriteOffset = 0;
    soundOut.writtenTotal = soundOut.playedTotal = soundOut.lastPlayCursor = 0;
}

class FrameEnd : public ::testing::Test {
  protected:
    HostSeam savedHost = host;
    HostClock* savedClock = &hostClock();
    bool savedDriveIdle = cpu1541.driveIdle;
    FakeSurface surface;
    CountingAudio* audio = new CountingAudio; // outlives soundOut's use of it
    RecordingNotices notices;
    StepClock clock;

    void SetUp() override {
        soundOut.release();
        clearSoundBookkeeping();
        host.video = &surface;
        host.audio = audio;
        host.notices = &notices;
        setHostClock(&clock);
        theApp.limitFps = true;
        theApp.fastDiskAccess = true;
        theApp.fullScreen = false;
        cpu1541.driveIdle = true;
        presenter.driveLed = 0;
        presenter.skipPacing = 0;
        presenter.frameLine = 100;
        emulationRunning.store(true);
        ASSERT_TRUE(soundOut.init(nullptr));
        ASSERT_TRUE(presenter.initialize(nullptr));
        for (int i = 0; i < 3; ++i) // the sound lead builds up over two frames
            presenter.frameEnd();
        surface.calls.clear();
    }
    void TearDown() override {
        emulationRunning.store(false);
        presenter.releaseDevice();
        soundOut.release();
        clearSoundBookkeeping();
        delete audio;
        host = savedHost;
        setHostClock(savedClock);
        cpu1541.driveIdle = savedDriveIdle;
        theApp.fullScreen = false;
        theApp.limitFps = true;
        presenter.driveLed = 0;
        presenter.skipPacing = 0;
        presenter.frameLine = 0;
        if (host.video) presenter.initialize(nullptr);
        if (host.audio) soundOut.init(nullptr);
    }

    // Microseconds from the previous frame end to the end of this one's wait.
    int64_t pacedFrame() {
        const int64_t mark = presenter.frameMark;
        presenter.frameEnd();
        return presenter.frameNow - mark;
    }
};
} // namespace

TEST_F(FrameEnd, PublishesTheFrameAndLocksTheNextAtOnce) {
    EXPECT_EQ(presenter.frameBuffer, surface.pixels.data());
    EXPECT_TRUE(presenter.frameEnd());
    EXPECT_EQ(surface.calls, "UPL");
    EXPECT_EQ(presenter.frameBuffer, surface.pixels.data());
    EXPECT_EQ(presenter.framePitch, kPitch);
    EXPECT_EQ(presenter.rowPtr, surface.pixels.data() + 100 * kPitch);
}

TEST_F(FrameEnd, LimitedFrameWaitsTwentyMsAndQueuesItsSoundBlock) {
    const int blocks = audio->blocks, stops = audio->stops;
    const int64_t elapsed = pacedFrame();
    EXPECT_GE(elapsed, 20000);
    EXPECT_LT(elapsed, 20000 + int64_t(clock.step));
    EXPECT_EQ(audio->blocks, blocks + 1);
    EXPECT_EQ(audio->stops, stops);
}

// Fast disk access lifts the limit only while the drive transfers: its
// motor runs and the head moved a byte within the last revolution. The LED
// alone never changes the speed.
TEST_F(FrameEnd, UnlimitedFramesStopTheSoundWithoutWaiting) {
    const struct {
        bool limit, led, transferring, fastDisk, paced;
    } cases[] = {
        {false, false, false, true, false},
        {true, true, true, true, false},  // the drive loads: unthrottled and silent
        {true, false, true, true, false}, // with the LED off too
        {true, true, true, false, true},  // fast disk access off
        {true, true, false, true, true},  // the LED alone does not lift the limit
        {true, false, false, true, true},
    };
    const bool motor = cpu1541.mechanics.motorOn;
    for (const auto& c : cases) {
        theApp.limitFps = c.limit;
        theApp.fastDiskAccess = c.fastDisk;
        presenter.driveLed = c.led;
        cpu1541.driveIdle = !c.transferring;
        cpu1541.mechanics.motorOn = c.transferring;
        cpu1541.lastTransferCycle = cpu1541.driveClock;
        const int blocks = audio->blocks, stops = audio->stops;
        const int64_t elapsed = pacedFrame();
        EXPECT_EQ(elapsed >= 20000, c.paced) << c.limit << c.led << c.transferring << c.fastDisk;
        EXPECT_EQ(audio->blocks, blocks + (c.paced ? 1 : 0));
        EXPECT_EQ(audio->stops, stops + (c.paced ? 0 : 1));
    }
    cpu1541.mechanics.motorOn = motor;
}

TEST_F(FrameEnd, SkipPacingCancelsOneWait) {
    presenter.skipPacing = 1;
    EXPECT_LT(pacedFrame(), 20000);
    EXPECT_EQ(presenter.skipPacing, 0);
    EXPECT_GE(pacedFrame(), 20000);
}

TEST_F(FrameEnd, MarkAheadOfTheClockPacesFromNow) {
    presenter.frameMark = int64_t(clock.now) + 100000000000; // left by another clock
    const uint64_t before = clock.now;
    presenter.frameEnd();
    EXPECT_LT(clock.now - before, 100000u); // about one 20 ms wait
    EXPECT_LE(presenter.frameMark, int64_t(clock.now));
}

TEST_F(FrameEnd, SpeedFigureComesEverySixtyFourthFrame) {
    presenter.speedPercent = 0;
    for (int i = 0; i < 64; ++i)
        presenter.frameEnd();
    EXPECT_EQ(notices.speedChanges, 1);
    EXPECT_EQ(presenter.speedPercent.load(), 100); // 20 ms frames

    theApp.limitFps = false;
    clock.step = 5000; // a frame that takes 5 ms
    for (int i = 0; i < 64; ++i)
        presenter.frameEnd();
    EXPECT_EQ(notices.speedChanges, 2);
    EXPECT_EQ(presenter.speedPercent.load(), 400);

    theApp.fullScreen = true; // the title keeps its last windowed figure
    clock.step = 10000;
    for (int i = 0; i < 64; ++i)
        presenter.frameEnd();
    EXPECT_EQ(notices.speedChanges, 2);
    EXPECT_EQ(presenter.speedPercent.load(), 400);
}

// The message about it is the Windows surface's (tests/win32/display_test.cpp).
TEST_F(FrameEnd, FailedLockSendsThePaintingToTheScratchFrame) {
    surface.failLock = true;
    EXPECT_TRUE(presenter.frameEnd());
    EXPECT_EQ(presenter.frameBuffer, presenter.scratchFrame);
    EXPECT_EQ(presenter.rowPtr, presenter.scratchFrame + 100 * kFrameWidth);
    surface.failLock = false;
    presenter.frameEnd();
    EXPECT_EQ(presenter.rowPtr, surface.pixels.data() + 100 * kPitch);
}

TEST_F(FrameEnd, SurfaceThatCannotShowSkipsPacingAndSound) {
    surface.failPresent = true;
    const int blocks = audio->blocks;
    const int64_t mark = presenter.frameMark;
    EXPECT_FALSE(presenter.frameEnd());
    EXPECT_EQ(surface.calls, "UPL");
    EXPECT_EQ(presenter.frameBuffer, surface.pixels.data()); // locked again, painting goes on
    EXPECT_EQ(presenter.frameMark, mark);
    EXPECT_EQ(audio->blocks, blocks);
}

// The clip-space quad drawn from the placement is the Windows surface's
// (tests/win32/display_test.cpp).
// A resized window: the picture as large as fits, in the frame's
// proportions, centred between black bars; integer scaling takes whole
// multiples only.
TEST_F(FrameEnd, ResizedWindowKeepsTheFramesAspectBetweenBlackBars) {
    const struct {
        int32_t width, height;
        bool integer;
        SurfaceRect picture;
        bool bars;
    } cases[] = {
        {736, 542, false, {0, 0, 736, 542}, false},      // the starting size: no bars
        {1000, 700, false, {24, 0, 975, 700}, true},     // wide: bars left and right
        {736, 1000, false, {0, 229, 736, 771}, true},    // tall: above and below
        {1000, 700, true, {132, 79, 868, 621}, true},    // twice the frame
        {1400, 1100, true, {148, 143, 1252, 956}, true}, // four times is too wide: three
        {300, 200, true, {-34, -35, 334, 236}, true},    // never below once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.integer ? " integer" : ""));
        theApp.integerScaling = c.integer;
        surface.clientWidth = c.width;
        surface.clientHeight = c.height;
        presenter.frameEnd();
        const SurfaceRect d = surface.placement.destination;
        EXPECT_EQ(d.left, c.picture.left);
        EXPECT_EQ(d.top, c.picture.top);
        EXPECT_EQ(d.right, c.picture.right);
        EXPECT_EQ(d.bottom, c.picture.bottom);
        EXPECT_NEAR(double(d.right - d.left) / (d.bottom - d.top), 368.0 / 271.0, 0.003);
        EXPECT_EQ(surface.placement.viewport.right, c.width);
        EXPECT_EQ(surface.placement.viewport.bottom, c.height);
        EXPECT_EQ(surface.placement.blackAround, c.bars);
    }
    theApp.integerScaling = false;
}

TEST_F(FrameEnd, FullScreenPlacesTheFrameCentredInTheBlackPicture) {
    theApp.fullScreen = true;
    presenter.frameEnd();
    const SurfaceRect d = surface.placement.destination;
    EXPECT_EQ(d.left, 32);
    EXPECT_EQ(d.top, 29);
    EXPECT_EQ(d.right, 768);
    EXPECT_EQ(d.bottom, 571);
    EXPECT_EQ(surface.placement.viewport.right, 800);
    EXPECT_EQ(surface.placement.viewport.bottom, 600);
    EXPECT_TRUE(surface.placement.blackAround);
}

TEST_F(FrameEnd, DriveIndicatorsShowInTheLowerBorder) {
    cpu1541.driveIdle = false;
    presenter.driveLed = 1;
    presenter.frameEnd();
    auto at = [&](int row, int column) { return surface.published[size_t(row) * kPitch + column]; };
    EXPECT_EQ(at(261, 5), 0x03E0); // green: the drive CPU runs
    EXPECT_EQ(at(264, 8), 0x03E0);
    EXPECT_EQ(at(261, 12), 0x7C00); // red: the LED
    EXPECT_EQ(at(264, 15), 0x7C00);
    EXPECT_EQ(at(261, 9), 0);
    EXPECT_EQ(at(265, 5), 0);
}

TEST(Presenter, PaletteAndChannelMasksFollowTheTexelFormat) {
    const uint16_t expected[16] = {0x0000, 0x7FFF, 0x38C4, 0x32B7, 0x38D2, 0x2A66, 0x1470, 0x634C,
                                   0x3D43, 0x20E0, 0x5189, 0x2108, 0x35AD, 0x4B6E, 0x3158, 0x4A52};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(presenter.palette[i], expected[i]) << "colour " << i;
    const uint8_t shl[3] = {7, 2, 0}, shr[3] = {0, 0, 3};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(presenter.channelMask[c], 0xF8);
        EXPECT_EQ(presenter.channelShl[c], shl[c]);
        EXPECT_EQ(presenter.channelShr[c], shr[c]);
    }
}

TEST(HeadlessPicture, PngWidensEachFiveBitChannel) {
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight, 0);
    frame[0] = 0x7FFF;                           // 31, 31, 31
    frame[1] = uint16_t(1 << 10 | 16 << 5 | 30); // 1, 16, 30
    frame[kFrameWidth * 270 + 367] = 0x7C00;     // last pixel red
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvanel-frame-" + std::to_string(::getpid()) + ".png"))
                                 .string();
    ASSERT_TRUE(writeFramePng(path, frame.data(), kFrameWidth));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, uint32_t(kFrameWidth));
    EXPECT_EQ(image.height, uint32_t(kFrameHeight));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    std::remove(path.c_str());
    const std::vector<uint8_t> first(rgb.begin(), rgb.begin() + 6);
    EXPECT_EQ(first, (std::vector<uint8_t>{255, 255, 255, 8, 132, 247}));
    const size_t last = rgb.size() - 3;
    EXPECT_EQ(rgb[last], 255);
    EXPECT_EQ(rgb[last + 1], 0);
}

TEST(HeadlessPicture, LockFailsNeverAndTheLastFinishedFrameIsKept) {
    HeadlessVideo* video = new HeadlessVideo;
    uint16_t* pixels = nullptr;
    uint16_t pitch = 0;
    ASSERT_TRUE(video->lock(pixels, pitch));
    pixels[0] = 0x1234;
    video->publish();
    ASSERT_TRUE(video->lock(pixels, pitch));
    pixels[0] = 0x4321; // being painted: not yet finished
    std::vector<uint16_t> copy(size_t(kFrameWidth) * kFrameHeight);
    video->copyLastFrame(copy.data());
    EXPECT_EQ(copy[0], 0x1234);
    EXPECT_EQ(video->finishedFrames(), 1u);
    delete video;
}
