#include "host/presenter.h"

#include "core/machine.h"
#include "drive/cpu1541.h"
#include "host/frontend.h"
#include "host/hostclock.h"
#include "sound/soundout.h"

#include <algorithm>
#include <cmath>

HostSeam host;

namespace {
// The 16 C64 colours as 8-bit red, green, blue.
constexpr uint8_t kColourRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x72, 0x31, 0x21}, {0x66, 0xAA, 0xBC},
    {0x73, 0x31, 0x92}, {0x53, 0x99, 0x37}, {0x2C, 0x1B, 0x86}, {0xC1, 0xD5, 0x61},
    {0x7A, 0x51, 0x19}, {0x43, 0x39, 0x00}, {0xA4, 0x61, 0x4F}, {0x44, 0x44, 0x44},
    {0x6C, 0x6C, 0x6C}, {0x95, 0xDF, 0x77}, {0x63, 0x50, 0xC3}, {0x95, 0x95, 0x95},
};

// A1R5G5B5 channel masks: red, green, blue.
constexpr uint32_t kChannelMasks[3] = {0x7C00, 0x03E0, 0x001F};

constexpr int32_t kFullWidth = 800, kFullHeight = 600;
constexpr SurfaceRect kFullViewport = {0, 0, kFullWidth, kFullHeight};
constexpr SurfaceRect kFullDestination = {32, 29, 768, 571}; // 2x, centred on black
constexpr int kWindowedWidth = 2 * kFrameWidth, kWindowedHeight = 2 * kFrameHeight;

constexpr double kFrameMs = 20.0;
constexpr int kIndicatorRow = 261; // raster lines 276..279, in the lower border
constexpr int kActivityColumn = 5;
constexpr int kLedColumn = 12;
constexpr int kIndicatorSize = 4;
} // namespace

CPresenter::CPresenter() {
    // The texel format is fixed, so the palette is valid before any device
    // exists (the painters may run into the scratch frame before initialize).
    for (int c = 0; c < 3; ++c)
        measureChannelMask(c, kChannelMasks[c]);
    buildPalette();
}

void CPresenter::measureChannelMask(int channel, uint32_t mask) {
    uint8_t shl = 0, shr = 0;
    while (mask > 0xFF) {
        mask >>= 1;
        ++shl;
    }
    while (mask < 0xFF && mask * 2 <= 0xFF) {
        mask <<= 1;
        ++shr;
    }
    channelShl[channel] = shl;
    channelShr[channel] = shr;
    channelMask[channel] = uint8_t(mask);
}

uint32_t CPresenter::makePixel(uint8_t red, uint8_t green, uint8_t blue) const {
    const uint8_t value[3] = {red, green, blue};
    uint32_t texel = 0;
    for (int c = 0; c < 3; ++c)
        texel |= (uint32_t(value[c] & channelMask[c]) << channelShl[c]) >> channelShr[c];
    return texel;
}

void CPresenter::buildPalette() {
    for (int i = 0; i < 16; ++i)
        palette[i] = uint16_t(makePixel(kColourRgb[i][0], kColourRgb[i][1], kColourRgb[i][2]));
    spreadPalette();
}

void CPresenter::spreadPalette() {
    for (int i = 0; i < 16; ++i)
        paletteLanes[i] = palette[i] * 0x0001000100010001ull;
}

void CPresenter::useScratchFrame() {
    frameLocked = false;
    frameBuffer = scratchFrame;
    framePitch = kFrameWidth;
    recomputeRowPtr();
}

bool CPresenter::initialize(void* window) {
    targetWindow = window;
    releaseDevice(); // a new window gets a new device
    surface = host.video;
    if (!surface || !surface->create(window, theApp.fullScreen.load(std::memory_order_relaxed)))
        return false;
    if (!lockFrame()) return false;
    for (int c = 0; c < 3; ++c)
        measureChannelMask(c, kChannelMasks[c]);
    buildPalette();
    applyFilter();
    surfaceReady = true;
    return true;
}

void CPresenter::releaseDevice() {
    if (surface) {
        if (frameLocked) surface->publish();
        surface->release();
    }
    surface = nullptr;
    surfaceReady = false;
    useScratchFrame();
}

void CPresenter::toggleFullScreen() {
    releaseDevice();
    const bool full = !theApp.fullScreen.load(std::memory_order_relaxed);
    theApp.fullScreen.store(full, std::memory_order_relaxed);
    frontend::destroyMainWindow();
    frontend::createMainWindow(); // calls initialize for the new window
    if (!full) frontend::fitClientArea(kWindowedWidth, kWindowedHeight);
}

void CPresenter::applyFilter() {
    linearFilter = theApp.smoothScaling.load(std::memory_order_relaxed);
    if (surface) surface->setFilter(linearFilter);
}

bool CPresenter::lockFrame() {
    uint16_t* pixels = nullptr;
    uint16_t pitch = 0;
    if (!surface || !surface->lock(pixels, pitch) || !pixels) {
        useScratchFrame(); // never paint through the old pointer
        return false;
    }
    frameLocked = true;
    frameBuffer = pixels;
    framePitch = pitch;
    recomputeRowPtr();
    return true;
}

void CPresenter::publishFrame() {
    if (frameLocked) surface->publish();
    useScratchFrame();
}

void CPresenter::fillSquare(int row, int column, uint16_t texel) {
    for (int y = row; y < row + kIndicatorSize; ++y)
        for (int x = column; x < column + kIndicatorSize; ++x)
            frameBuffer[uint32_t(y) * framePitch + uint32_t(x)] = texel;
}

void CPresenter::drawDriveIndicators() {
    if (!cpu1541.driveIdle)
        fillSquare(kIndicatorRow, kActivityColumn, uint16_t(makePixel(0, 255, 0)));
    if (driveLed) fillSquare(kIndicatorRow, kLedColumn, uint16_t(makePixel(255, 0, 0)));
}

// Full screen: the frame at twice its size, centred in the 800 x 600
// picture; windowed: as large as fits the client area in the frame's own
// proportions (whole multiples only with integer scaling), centred, black
// bars beside or above and below.
FramePlacement CPresenter::placementFor(bool fullScreen, int32_t clientWidth,
                                        int32_t clientHeight) {
    if (fullScreen) return {kFullDestination, kFullViewport, true};
    const SurfaceRect client{0, 0, clientWidth, clientHeight};
    int64_t w = clientWidth, h = clientHeight;
    if (theApp.integerScaling.load(std::memory_order_relaxed)) {
        const int64_t factor = std::max<int64_t>(1, std::min(w / kFrameWidth, h / kFrameHeight));
        w = factor * kFrameWidth;
        h = factor * kFrameHeight;
    } else if (w * kFrameHeight > h * kFrameWidth) {
        w = (h * kFrameWidth + kFrameHeight / 2) / kFrameHeight; // bars left and right
    } else {
        h = (w * kFrameHeight + kFrameWidth / 2) / kFrameWidth; // bars above and below
    }
    const int32_t left = int32_t((clientWidth - w) / 2), top = int32_t((clientHeight - h) / 2);
    const SurfaceRect picture{left, top, left + int32_t(w), top + int32_t(h)};
    const bool bars = picture.left != 0 || picture.top != 0 || picture.right != clientWidth ||
                      picture.bottom != clientHeight;
    return {picture, client, bars};
}

bool CPresenter::frameEnd() {
    if (!surfaceReady) return false; // nothing to show on: neither present nor pace

    const bool full = theApp.fullScreen.load(std::memory_order_relaxed);
    int32_t w = kWindowedWidth, h = kWindowedHeight;
    if (!full) surface->clientSize(w, h);
    const FramePlacement placement = placementFor(full, w, h);
    drawDriveIndicators();
    publishFrame();
    const bool shown = surface->present(placement);
    lockFrame(); // failed: the painters go on into the scratch frame
    if (!shown) return false;

    HostClock& clock = hostClock();
    // Warp: unthrottled and silent whatever Limit FPS says.
    bool limit = theApp.limitFps.load(std::memory_order_relaxed) &&
                 !theApp.warp.load(std::memory_order_relaxed);
    if (cpu1541.diskTransferring() && theApp.fastDiskAccess.load(std::memory_order_relaxed)) {
        limit = false; // loading runs unthrottled and silent
        soundOut.stop();
    } else if (!limit) {
        soundOut.stop();
    } else {
        clock.sleepMs(1);
    }

    // The clock in use may change after construction (headless installs a
    // virtual one), so its rate is taken afresh.
    perfFrequency = int64_t(clock.ticksPerSecond());
    if (perfFrequency == 0) return true;

    // Busy wait after the single 1 ms sleep: 20 ms from the end of the
    // previous frame end, which includes emulating and presenting this frame.
    frameNow = int64_t(clock.ticks());
    // A mark ahead of the clock (another clock was installed since) would
    // make the wait run until this clock catches up: start afresh from now.
    if (frameNow < frameMark) frameMark = frameNow;
    if (limit && !skipPacing) {
        while (double(frameNow - frameMark) * 1000.0 / double(perfFrequency) < kFrameMs)
            frameNow = int64_t(clock.ticks());
    }
    skipPacing = 0;
    soundOut.frameEnd(limit);

    speedFrameCount = (speedFrameCount + 1) & 63;
    if (speedFrameCount == 0) {
        // The rate of this single frame, 50 frames per second being 100 %.
        const int64_t elapsed = frameNow - frameMark;
        const double rate = elapsed > 0 ? double(perfFrequency) / double(elapsed) : 0.0;
        const int32_t percent = int32_t(std::lround(rate * 100.0 * 0.02));
        if (!full && percent != speedPercent.load(std::memory_order_relaxed)) {
            speedPercent.store(percent, std::memory_order_relaxed);
            if (host.notices) host.notices->speedChanged();
        }
    }
    frameMark = int64_t(clock.ticks());
    return true;
}
