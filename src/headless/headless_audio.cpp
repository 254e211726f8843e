/*
 * Stands in for a sound device with a ring whose play cursor follows the amount written instead of
 * real time. write feeds the ring and, while a capture is open, the WAV file; playCursor derives
 * its position from the byte counts that write keeps. The capture fields are shared under
 * captureAccess.
 */
#include "headless/headless_seam.h"

#include "sound/soundout.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kSampleRate = 44100;

void putLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
    putLe16(p, v);
    putLe16(p + 2, v >> 16);
}

// A 44-byte RIFF header for PCM, 1 channel, 16 bits.
void buildWavHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the 8 bytes of its own tag and length: 44 - 8 = 36.
    putLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1); // PCM
    putLe16(h + 22, 1); // mono
    putLe32(h + 24, kSampleRate);
    putLe32(h + 28, kSampleRate * 2);
    putLe16(h + 32, 2); // block align
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
}
} // namespace

HeadlessAudio& headlessAudio() {
    static HeadlessAudio* audio = new HeadlessAudio;
    return *audio;
}

bool HeadlessAudio::open(void*, uint32_t ringBytes) {
    allocateRing(ringBytes);
    writtenBytes = playedBytes = 0;
    return true;
}

bool HeadlessAudio::playCursor(uint32_t& offset) {
    // One block further each frame end once the lead is built up.
    const uint64_t lead = uint64_t(kLeadBlocks) * kSoundBlockBytes;
    // With a lead of three blocks, five blocks written put the target at two; up to three written
    // it stays at 0.
    const uint64_t target = writtenBytes > lead ? writtenBytes - lead : 0;
    if (target > playedBytes) {
        advanceCursor(uint32_t(target - playedBytes));
        playedBytes = target;
    }
    return AudioRing::playCursor(offset);
}

bool HeadlessAudio::write(uint32_t offset, const void* samples, uint32_t bytes) {
    if (!AudioRing::write(offset, samples, bytes)) return false;
    writtenBytes += bytes;
    std::lock_guard<std::mutex> guard(captureAccess);
    if (wav) {
        // A failed file write does not fail the sound output; it is remembered and reported by
        // finishCapture.
        if (bytes && std::fwrite(samples, 1, bytes, wav) != bytes) wavFailed = true;
        wavDataBytes += bytes;
    }
    return true;
}

bool HeadlessAudio::startCapture(const std::string& path) {
    std::lock_guard<std::mutex> guard(captureAccess);
    if (wav) std::fclose(wav);
    wav = std::fopen(path.c_str(), "wb");
    if (!wav) return false;
    uint8_t header[44];
    // The data length is unknown yet, so a header with length 0 holds the 44 bytes until
    // finishCapture overwrites it.
    buildWavHeader(header, 0);
    wavDataBytes = 0;
    wavFailed = std::fwrite(header, 1, sizeof header, wav) != sizeof header;
    return !wavFailed;
}

bool HeadlessAudio::finishCapture() {
    std::lock_guard<std::mutex> guard(captureAccess);
    if (!wav) return true;
    uint8_t header[44];
    buildWavHeader(header, wavDataBytes);
    bool ok = !wavFailed && std::fseek(wav, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, wav) == sizeof header;
    // fclose stands first so that the file is closed even when an earlier step failed.
    ok = std::fclose(wav) == 0 && ok;
    wav = nullptr;
    return ok;
}
