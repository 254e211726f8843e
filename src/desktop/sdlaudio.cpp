#include "desktop/sdlaudio.h"

#include "host/diagnostics.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace {
constexpr int kSampleRate = 44100;
constexpr uint16_t kDeviceSamples = 512; // about 12 ms per callback
} // namespace

bool SdlAudioStream::open(void*, uint32_t ringBytes) {
    if (isOpen() || ringBytes == 0) return isOpen();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        hostDiagnostic("SDL audio: %s\n", SDL_GetError());
        return false;
    }
    subsystemUp = true;
    allocateRing(ringBytes);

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
    if (id == 0) { // no device: the machine runs silent
        hostDiagnostic("SDL audio device: %s\n", SDL_GetError());
        return false;
    }
    device.store(id, std::memory_order_release); // opened paused
    return true;
}

void SdlAudioStream::close() {
    const SDL_AudioDeviceID id = device.exchange(0, std::memory_order_acq_rel);
    if (id != 0) SDL_CloseAudioDevice(id); // waits for a running callback
    playing.store(false, std::memory_order_relaxed);
    if (subsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp = false;
    freeRing();
}

void SdlAudioStream::fillCallback(void* self, uint8_t* out, int length) {
    if (length > 0) static_cast<SdlAudioStream*>(self)->pull(out, uint32_t(length));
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
