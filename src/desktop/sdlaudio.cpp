#include "desktop/sdlaudio.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr int kSampleRate = 44100;
constexpr uint16_t kDeviceSamples = 512; // about 12 ms per callback
} // namespace

bool SdlAudioStream::open(void*, uint32_t ringBytes) {
    if (isOpen() || ringBytes == 0) return isOpen();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystemUp = true;
    ring.assign(ringBytes, 0);
    staging.assign(ringBytes, 0);
    cursor.store(0, std::memory_order_relaxed);

    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 1;
    wanted.samples = kDeviceSamples;
    wanted.callback = &SdlAudioStream::fillCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to what the device wants, so the ring
    // and its cursor always count bytes of this one format.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) return false;                   // no device: the machine runs silent
    device.store(id, std::memory_order_release); // opened paused
    return true;
}

void SdlAudioStream::close() {
    const SDL_AudioDeviceID id = device.exchange(0, std::memory_order_acq_rel);
    if (id != 0) SDL_CloseAudioDevice(id);
    playing.store(false, std::memory_order_relaxed);
    if (subsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp = false;
}

void SdlAudioStream::fillCallback(void* self, uint8_t* out, int length) {
    static_cast<SdlAudioStream*>(self)->fill(out, uint32_t(std::max(length, 0)));
}

// Audio thread, with the device lock held by SDL.
void SdlAudioStream::fill(uint8_t* out, uint32_t length) {
    const uint32_t size = uint32_t(ring.size());
    uint32_t at = cursor.load(std::memory_order_relaxed);
    while (length > 0) {
        const uint32_t n = std::min(length, size - at);
        std::memcpy(out, ring.data() + at, n);
        out += n;
        length -= n;
        at = (at + n) % size;
    }
    cursor.store(at, std::memory_order_relaxed);
}

bool SdlAudioStream::playCursor(uint32_t& offset) {
    if (!isOpen()) return false;
    offset = cursor.load(std::memory_order_relaxed);
    return true;
}

AudioStream::Result SdlAudioStream::lock(uint32_t offset, uint32_t bytes, void*& p1, uint32_t& n1,
                                         void*& p2, uint32_t& n2) {
    const uint32_t size = uint32_t(ring.size());
    if (!isOpen() || offset >= size || bytes > size) return Result::failed;
    // The block is written into a staging copy; the ring itself is only
    // touched under the device lock, never beside a running callback.
    lockedOffset = offset;
    n1 = std::min(bytes, size - offset);
    n2 = bytes - n1;
    p1 = staging.data();
    p2 = n2 ? staging.data() + n1 : nullptr;
    return Result::ok;
}

bool SdlAudioStream::unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) {
    const SDL_AudioDeviceID id = device.load(std::memory_order_acquire);
    const uint32_t size = uint32_t(ring.size());
    if (id == 0 || p1 != staging.data() || lockedOffset + n1 > size || n2 > lockedOffset ||
        (n2 && p2 != staging.data() + n1))
        return false;
    SDL_LockAudioDevice(id);
    std::memcpy(ring.data() + lockedOffset, staging.data(), n1);
    if (n2) std::memcpy(ring.data(), staging.data() + n1, n2);
    SDL_UnlockAudioDevice(id);
    return true;
}

bool SdlAudioStream::play() {
    const SDL_AudioDeviceID id = device.load(std::memory_order_acquire);
    if (id == 0) return false;
    SDL_PauseAudioDevice(id, 0);
    playing.store(true, std::memory_order_relaxed);
    return true;
}

void SdlAudioStream::stop() {
    const SDL_AudioDeviceID id = device.load(std::memory_order_acquire);
    if (id == 0) return;
    SDL_PauseAudioDevice(id, 1);
    playing.store(false, std::memory_order_relaxed);
}
