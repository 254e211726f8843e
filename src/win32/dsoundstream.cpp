/*
 * Plays 16-bit mono sound through a looping DirectSound buffer. open creates the device, the
 * primary buffer and the ring of ringBytes; the caller then fills the ring with write, starts it
 * with play and follows playCursor to see how far it has been heard. Before open succeeds, the
 * later calls fail or do nothing.
 */
#include "win32host.h"

#include <mmreg.h>

namespace {
constexpr DWORD kSampleRate = 44100;
constexpr WORD kBlockAlign = 2; // one 16-bit channel

// The description of DirectX 7 and later, with the (unused) 3D algorithm.
static_assert(sizeof(DSBUFFERDESC) == 36);

template <typename T> void releaseCom(T*& object) {
    if (object) object->Release();
    object = nullptr;
}
} // namespace

// Without a focus flag the stream is heard only while the window has the focus.
bool DirectSoundStream::open(void* window, uint32_t ringBytes) {
    if (FAILED(DirectSoundCreate(nullptr, &directSound, nullptr))) {
        directSound = nullptr;
        return false;
    }
    // From here on a failure leaves the objects already made in their members, for close to
    // release.
    if (FAILED(directSound->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_NORMAL)))
        return false;

    // A primary buffer's description must have no size and no format; the zeroed struct provides
    // both.
    DSBUFFERDESC primary = {};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(directSound->CreateSoundBuffer(&primary, &primaryBuffer, nullptr))) {
        primaryBuffer = nullptr;
        return false;
    }

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kSampleRate;
    // 44100 samples of 2 bytes make 88200 bytes a second.
    format.nAvgBytesPerSec = kSampleRate * kBlockAlign;
    format.nBlockAlign = kBlockAlign;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    DSBUFFERDESC stream = {};
    stream.dwSize = sizeof stream;
    stream.dwFlags = DSBCAPS_GETCURRENTPOSITION2;
    stream.dwBufferBytes = ringBytes;
    stream.lpwfxFormat = &format;
    if (FAILED(directSound->CreateSoundBuffer(&stream, &streamBuffer, nullptr))) {
        streamBuffer = nullptr;
        return false;
    }
    return true;
}

void DirectSoundStream::close() {
    // A repeated close ends here, because releaseCom has set the pointer to null.
    if (!directSound) return;
    releaseCom(primaryBuffer);
    releaseCom(streamBuffer);
    releaseCom(directSound);
}

bool DirectSoundStream::playCursor(uint32_t& offset) {
    DWORD play = 0, write = 0;
    // On failure offset keeps the caller's value.
    if (!streamBuffer || FAILED(streamBuffer->GetCurrentPosition(&play, &write))) return false;
    offset = play;
    return true;
}

bool DirectSoundStream::write(uint32_t offset, const void* samples, uint32_t bytes) {
    return streamBuffer && writeLoopingBuffer(*streamBuffer, offset, samples, bytes);
}

bool DirectSoundStream::play() {
    return streamBuffer && SUCCEEDED(streamBuffer->Play(0, 0, DSBPLAY_LOOPING));
}

void DirectSoundStream::stop() {
    if (streamBuffer) streamBuffer->Stop(); // the play cursor stays for the next play
}
