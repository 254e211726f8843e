/*
 * Holds the picture in memory, with no window behind it. The painter gets its buffer from lock,
 * and publish swaps that with the finished one, which copyLastFrame reads; one mutex covers swap,
 * copy and frame count.
 */
#include "headless/headless_seam.h"

#include <cstring>
#include <utility>

namespace {
constexpr size_t kFramePixels = size_t(kFrameWidth) * kFrameHeight;
}

HeadlessVideo& headlessVideo() {
    // Never deleted, so it stays usable during static destruction at exit.
    static HeadlessVideo* video = new HeadlessVideo;
    return *video;
}

bool HeadlessVideo::create(void*, bool) {
    return true;
}

bool HeadlessVideo::lock(uint16_t*& pixels, uint16_t& pitchInPixels) {
    pixels = painting;
    pitchInPixels = kFrameWidth;
    return true;
}

void HeadlessVideo::publish() {
    std::lock_guard<std::mutex> guard(access);
    std::swap(painting, finished);
    ++finishedCount;
}

bool HeadlessVideo::clientSize(int32_t& width, int32_t& height) {
    width = 2 * kFrameWidth; // the window as the desktop sizes it
    height = 2 * kFrameHeight;
    return true;
}

void HeadlessVideo::copyLastFrame(uint16_t* out) {
    std::lock_guard<std::mutex> guard(access);
    // Until the first publish the count is 0 and the buffer being painted is copied.
    std::memcpy(out, finishedCount ? finished : painting, kFramePixels * sizeof(uint16_t));
}

uint64_t HeadlessVideo::finishedFrames() {
    std::lock_guard<std::mutex> guard(access);
    return finishedCount;
}
