// CSoundOut: plays the SID's samples through the host's looping audio stream
// (host/seam.h), one 20 ms block of the SID's output per frame. It measures how far the written
// audio runs ahead of the play cursor: above four blocks it drops the frame's
// block, below two it cancels the next pacing wait so the emulation catches
// up. The sound device is thereby a second clock beside the pacing timer.
#pragma once
#include "host/seam.h"

#include <cstdint>

constexpr uint32_t kSoundBlockSamples = 882; // one PAL frame at 44 100 Hz
constexpr uint32_t kSoundBlockBytes = kSoundBlockSamples * 2;
constexpr uint32_t kSoundRingBlocks = 8;
constexpr uint32_t kSoundRingBytes = kSoundRingBlocks * kSoundBlockBytes; // 160 ms
constexpr int32_t kSoundDropLead = 4 * kSoundBlockBytes;    // lead above which a block is dropped
constexpr int32_t kSoundCatchUpLead = 2 * kSoundBlockBytes; // lead below which pacing catches up

class CSoundOut {
  public:
    CSoundOut() = default;
    CSoundOut(const CSoundOut&) = delete;
    CSoundOut& operator=(const CSoundOut&) = delete;
    ~CSoundOut() { release(); }

    // Opens host.audio; on failure the run stays silent, without a message.
    bool init(void* window);
    // At every frame end: the SID catches up to the frame's last cycle and,
    // when `play`, the frame's block goes out.
    void frameEnd(bool play);
    void writeFrameBlock(); // the block alone (the frame end's `play`)
    void stop();            // may come from the window thread
    void release();

    bool ready = false;
    int16_t block[kSoundBlockSamples] = {};
    uint32_t writeOffset = 0; // ring slot of the next block, a multiple of a block
    AudioStream* stream = nullptr;

    // Lead bookkeeping for the whole run: not reset by a stop or a machine
    // reset. Totals count modulo 2^32; only their difference matters.
    uint32_t lastPlayCursor = 0;
    uint32_t playedTotal = 0;
    uint32_t lastWriteOffset = 0;
    uint32_t writtenTotal = 0;

  private:
    void resynchronize(uint32_t play);
};

extern CSoundOut soundOut;
