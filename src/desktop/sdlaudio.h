// The sound stream over SDL2: 44 100 Hz signed 16-bit mono. The device's
// callback plays a ring of fixed size in a loop and moves the play cursor;
// when no new block arrives the old content simply plays again, as a looping
// hardware buffer does. Stop and play pause and resume the device, so the
// cursor stays where it stopped.
#pragma once
#include "host/seam.h"

#include <atomic>
#include <cstdint>
#include <vector>

class SdlAudioStream : public AudioStream {
  public:
    ~SdlAudioStream() override { close(); }

    bool open(void* window, uint32_t ringBytes) override;
    void close() override;
    bool playCursor(uint32_t& offset) override;
    Result lock(uint32_t offset, uint32_t bytes, void*& p1, uint32_t& n1, void*& p2,
                uint32_t& n2) override;
    bool unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override;
    bool play() override;
    void stop() override;

    bool isOpen() const { return device.load(std::memory_order_acquire) != 0; }
    bool isPlaying() const { return playing.load(std::memory_order_relaxed); }

  private:
    static void fillCallback(void* self, uint8_t* out, int length);
    void fill(uint8_t* out, uint32_t length);

    std::atomic<uint32_t> device{0}; // SDL_AudioDeviceID; 0 = none
    bool subsystemUp = false;
    std::vector<uint8_t> ring;    // read by the callback under the device lock
    std::vector<uint8_t> staging; // the locked block, copied into the ring on unlock
    uint32_t lockedOffset = 0;
    std::atomic<uint32_t> cursor{0};
    std::atomic<bool> playing{false};
};
