#include "sound/soundout.h"

#include "core/machine.h"
#include "host/diagnostics.h"
#include "host/presenter.h"
#include "sound/sid.h"

#include <cstring>

namespace {
// Distance from a to b going forward around the ring.
uint32_t ringDistance(uint32_t a, uint32_t b) {
    return b >= a ? b - a : b + kSoundRingBytes - a;
}

// The most the written audio can run ahead: a block written at the drop
// threshold. More than that means the cursor lapped the ring unseen.
constexpr int32_t kMaxLead = kSoundDropLead + int32_t(kSoundBlockBytes);
} // namespace

bool CSoundOut::init(void* window) {
    stream = host.audio;
    if (!stream || !stream->open(window, kSoundRingBytes)) {
        hostDiagnostic("sound device not opened: the machine runs silent\n");
        return false;
    }
    ready = true;
    return true;
}

void CSoundOut::stop() {
    if (ready && stream) stream->stop(); // cursor and contents stay for the next play
}

void CSoundOut::release() {
    if (stream) stream->close();
    stream = nullptr;
    ready = false;
}

// The cursor has run past everything written (the stream starved or lapped
// the ring during a stall): the next block goes to the first slot after the
// cursor, and the lead is what lies between them.
void CSoundOut::resynchronize(uint32_t play) {
    writeOffset =
        ((play + kSoundBlockBytes - 1) / kSoundBlockBytes % kSoundRingBlocks) * kSoundBlockBytes;
    lastWriteOffset = writeOffset;
    writtenTotal = playedTotal + ringDistance(play, writeOffset);
}

void CSoundOut::frameEnd(bool play) {
    if (play) writeFrameBlock();
    sid.clockTo(theApp.machineCycles);
    sid.discardSamplesBeyond(2 * kSoundBlockSamples); // nobody took them
}

void CSoundOut::writeFrameBlock() {
    // The chip runs whether or not its samples are heard.
    sid.clockTo(theApp.machineCycles);
    // The debugger steps the machine with the emulation stopped: stay silent.
    if (!ready || !emulationRunning.load(std::memory_order_acquire)) {
        stop();
        return;
    }
    uint32_t play = 0;
    if (!stream->playCursor(play)) return;
    play %= kSoundRingBytes;

    writtenTotal += ringDistance(lastWriteOffset, writeOffset);
    lastWriteOffset = writeOffset;
    playedTotal += ringDistance(lastPlayCursor, play);
    lastPlayCursor = play;

    // The block about to be written is not counted yet.
    int32_t lead = int32_t(writtenTotal - playedTotal);
    if (lead < 0 || lead > kMaxLead) {
        resynchronize(play);
        lead = int32_t(writtenTotal - playedTotal);
    }
    if (lead > kSoundDropLead) { // far ahead: this frame's samples are dropped
        sid.takeSamples(block, kSoundBlockSamples);
        return;
    }
    if (lead < kSoundCatchUpLead) presenter.skipPacing = 1;

    sid.takeSamples(block, kSoundBlockSamples);

    if (!stream->write(writeOffset, block, kSoundBlockBytes)) return; // lost, the slot stays
    if (!stream->play()) return;
    writeOffset = (writeOffset + kSoundBlockBytes) % kSoundRingBytes;
}
