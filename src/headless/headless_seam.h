// The in-memory video surface, audio stream and notices of the headless
// runner and the tests. They live on the heap for the whole process, so the
// machine's static objects may still reach them while they are destroyed.
#pragma once
#include "host/audioring.h"
#include "host/presenter.h"
#include "host/seam.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// The frame being painted and the last finished one.
class HeadlessVideo : public VideoSurface {
  public:
    bool create(void* window, bool fullScreen) override;
    void release() override {}
    bool lock(uint16_t*& pixels, uint16_t& pitchInPixels) override;
    void publish() override;
    bool present(const FramePlacement&) override { return true; }
    void setFilter(bool) override {}
    bool clientSize(int32_t& width, int32_t& height) override;

    // Copies the last finished frame (the painted one before any finished).
    void copyLastFrame(uint16_t* out);
    bool copyNewestFrame(uint16_t* pixels) override {
        copyLastFrame(pixels);
        return true;
    }
    uint64_t finishedFrames();

  private:
    // Two buffers that change roles at each publish: the raster engine paints
    // every pixel of every frame, so none has to be copied.
    std::mutex access;
    uint16_t frames[2][kFrameWidth * kFrameHeight] = {};
    uint16_t* painting = frames[0];
    uint16_t* finished = frames[1];
    uint64_t finishedCount = 0;
};

// The play cursor moves on one block per frame end, three blocks behind the
// written data, so the sound output never drops a block nor has to catch up;
// every block written also goes to the WAV capture when one is open.
class HeadlessAudio : public AudioRing {
  public:
    static constexpr uint32_t kLeadBlocks = 3;

    bool open(void* window, uint32_t ringBytes) override;
    void close() override { freeRing(); }
    bool playCursor(uint32_t& offset) override;
    bool write(uint32_t offset, const void* samples, uint32_t bytes) override;
    bool play() override { return true; }
    void stop() override {}

    bool startCapture(const std::string& path);
    bool finishCapture();

  private:
    uint64_t writtenBytes = 0, playedBytes = 0;
    std::mutex captureAccess;
    std::FILE* wav = nullptr;
    uint32_t wavDataBytes = 0;
    bool wavFailed = false;
};

class HeadlessNotices : public HostNotices {
  public:
    void messageBox(const char* text, const char* caption) override;
    void speedChanged() override {}
    void debugOutput(const char* text) override;
};

HeadlessVideo& headlessVideo();
HeadlessAudio& headlessAudio();
HeadlessNotices& headlessNotices();

// Writes 368 x 271 A1R5G5B5 pixels as an 8-bit RGB PNG, each 5-bit channel
// widened as (v << 3) | (v >> 2); false on any failure.
bool writeFramePng(const std::string& path, const uint16_t* pixels, uint32_t pitchInPixels);
