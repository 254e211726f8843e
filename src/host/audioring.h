// AudioRing: the looping sound buffer for devices that pull samples from a
// callback (SDL2) or are driven by the program (headless). It holds the ring
// and the play cursor; a device adds open/close/play/stop and calls pull()
// from its callback. Because the buffer loops, a starved device repeats the
// old content, as a looping hardware buffer does.
#pragma once
#include "host/seam.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class AudioRing : public AudioStream {
  public:
    bool playCursor(uint32_t& offset) override;
    bool write(uint32_t offset, const void* samples, uint32_t bytes) override;

    // Device side: copies bytes from the cursor on, wrapping, and moves the
    // cursor past them. Safe against a concurrent write.
    void pull(uint8_t* out, uint32_t bytes);
    void advanceCursor(uint32_t bytes); // moves the cursor without reading
    uint32_t ringSize() const { return uint32_t(ring.size()); }

  protected:
    void allocateRing(uint32_t bytes); // from open: a silent ring, cursor 0
    void freeRing();

  private:
    std::vector<uint8_t> ring;
    std::atomic<uint32_t> cursor{0};
    std::mutex access; // held while writing and while pulling
};
