/*
 * The program writes at offsets it chooses while a device reads from the cursor, which write
 * leaves alone and pull and advanceCursor move modulo the ring size. The cursor is atomic, so
 * playCursor reads it without the mutex. An empty ring means no open buffer: playCursor and write
 * return false, and pull gives silence.
 */
#include "host/audioring.h"

#include <cstring>

void AudioRing::allocateRing(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(access);
    ring.assign(bytes, 0);
    cursor.store(0, std::memory_order_relaxed);
}

void AudioRing::freeRing() {
    std::lock_guard<std::mutex> guard(access);
    ring.clear();
    ring.shrink_to_fit();
    cursor.store(0, std::memory_order_relaxed);
}

bool AudioRing::playCursor(uint32_t& offset) {
    if (ring.empty()) return false;
    offset = cursor.load(std::memory_order_acquire);
    return true;
}

bool AudioRing::write(uint32_t offset, const void* samples, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(access);
    const uint32_t size = uint32_t(ring.size());
    if (size == 0 || offset >= size || bytes > size) return false;
    const auto* in = static_cast<const uint8_t*>(samples);
    // With size 1000, offset 900 and 300 bytes, 100 go to the end and 200 to the start.
    const uint32_t first = bytes < size - offset ? bytes : size - offset;
    std::memcpy(ring.data() + offset, in, first);
    std::memcpy(ring.data(), in + first, bytes - first);
    return true;
}

void AudioRing::pull(uint8_t* out, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(access);
    const uint32_t size = uint32_t(ring.size());
    if (size == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    uint32_t at = cursor.load(std::memory_order_relaxed);
    // A request longer than the ring goes round more than once.
    while (bytes) {
        const uint32_t run = bytes < size - at ? bytes : size - at;
        std::memcpy(out, ring.data() + at, run);
        out += run;
        bytes -= run;
        at = (at + run) % size;
    }
    cursor.store(at, std::memory_order_release);
}

void AudioRing::advanceCursor(uint32_t bytes) {
    const uint32_t size = uint32_t(ring.size());
    if (size == 0) return;
    // Reducing bytes first keeps a large step from overflowing the sum.
    cursor.store((cursor.load(std::memory_order_relaxed) + bytes % size) % size,
                 std::memory_order_release);
}
