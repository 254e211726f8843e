// The sound stream over SDL2: 44 100 Hz signed 16-bit mono. The device's
// callback plays the looping ring (host/audioring.h) and moves its play
// cursor; when no new block arrives the old content simply plays again.
// Stop and play pause and resume the device, so the cursor stays put.
#pragma once
#include "host/audioring.h"

#include <atomic>
#include <cstdint>

class SdlAudioStream : public AudioRing {
  public:
    ~SdlAudioStream() override { close(); }

    bool open(void* window, uint32_t ringBytes) override;
    void close() override;
    bool play() override;
    void stop() override;

    bool isOpen() const { return device.load(std::memory_order_acquire) != 0; }
    bool isPlaying() const { return playing.load(std::memory_order_relaxed); }

  private:
    static void fillCallback(void* self, uint8_t* out, int length);

    std::atomic<uint32_t> device{0}; // SDL_AudioDeviceID; 0 = none
    bool subsystemUp = false;
    std::atomic<bool> playing{false};
};
