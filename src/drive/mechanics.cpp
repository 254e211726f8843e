#include "drive/mechanics.h"

#include "host/diagnostics.h"

namespace {
constexpr uint64_t kRevolution = CDiskImage::kRevolutionTicks;
constexpr uint16_t kSyncPattern = 0x3FF; // ten 1s
constexpr uint32_t kNoiseFrom = 4;       // bit clocks after a reversal that read as noise
constexpr uint32_t kReplayBitClocks = 24;
} // namespace

void CDiskMechanics::reset(uint64_t cycle) {
    const uint64_t now = cycle * kTicksPerCycle;
    if (motorOn) setMotor(false, cycle);
    if (writeMode) setWriteMode(false, cycle);
    setZone(0);
    bitTick = now;
    dueCycle = cycle;
    fluxAge = kNoiseFrom;
    readShift = 0;
    bitCount = 0;
    sync = false;
    seek(now);
}

// The read cursor at the first cell that starts at or after tick.
void CDiskMechanics::seek(uint64_t tick) {
    const CDiskImage::Track& track = diskImage.surface(halfTrack);
    if (!motorOn || writeMode || track.bits == 0) {
        cellTick = kNever;
        scheduleByteReady();
        return;
    }
    const uint64_t angle = angleAt(tick);
    uint64_t index = (angle * track.bits + kRevolution - 1) / kRevolution;
    revolutionStart = tick - angle;
    if (index >= track.bits) {
        index = 0;
        revolutionStart += kRevolution;
    }
    cell = uint32_t(index);
    cellTick = revolutionStart + index * kRevolution / track.bits;
    scheduleByteReady();
}

void CDiskMechanics::skipTo(uint64_t cycle) {
    const uint64_t now = cycle * kTicksPerCycle;
    const uint64_t replay = uint64_t(kReplayBitClocks) * bitClockTicks;
    if (now > bitTick + replay) {
        bitTick = now - replay;
        fluxAge = kNoiseFrom;
        seek(bitTick);
    }
}

// The bit clock that completes the byte under way comes 7 - bitCount clocks
// after the next one; in read mode a reversal may pull it in by up to a cell.
void CDiskMechanics::scheduleByteReady() {
    const uint32_t ahead = writeMode ? 7u - bitCount : (bitCount < 6 ? 6u - bitCount : 0u);
    dueCycle = (bitTick + uint64_t(ahead) * bitClockTicks) / kTicksPerCycle + 1;
}

bool CDiskMechanics::noiseBit() {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return noise & 1;
}

uint32_t CDiskMechanics::runBitClocks(uint64_t now, uint8_t portAPins) {
    uint32_t byteReadies = 0;
    if (writeMode) {
        while (bitTick < now) {
            writeCell(bitTick, writeShift & 0x80);
            writeShift = uint8_t(writeShift << 1);
            if (++bitCount == 8) {
                bitCount = 0;
                writeShift = portAPins;
                ++byteReadies;
            }
            bitTick += bitClockTicks;
        }
        scheduleByteReady();
        return byteReadies;
    }
    // The read loop works on locals; the track stays the same throughout.
    const CDiskImage::Track& track = diskImage.surface(halfTrack);
    const uint8_t* const cells = track.bytes.data();
    const uint32_t cellCount = track.bits;
    const uint32_t period = bitClockTicks / 4; // one divider period
    uint64_t tick = bitTick, nextCell = cellTick, revolution = revolutionStart;
    uint32_t index = cell, age = fluxAge, count = bitCount;
    uint16_t shift = readShift;
    while (tick < now) {
        // Every reversal up to this bit clock restarts the bit phase: the
        // divider's next period ends on its grid, the bit clock one period
        // later.
        while (nextCell <= tick) {
            if ((cells[index >> 3] >> (7 - (index & 7))) & 1) {
                tick = (nextCell / period + 2) * period;
                age = 0;
            }
            if (++index == cellCount) {
                index = 0;
                revolution += kRevolution;
            }
            nextCell = revolution + uint64_t(index) * kRevolution / cellCount;
        }
        if (tick >= now) break;
        bool bit = age == 0;
        // Silence reads as noise, which never adds up to a sync.
        if (age >= kNoiseFrom) bit = (shift & 0xFF) != 0xFF && noiseBit();
        ++age;
        shift = uint16_t(((shift << 1) | (bit ? 1 : 0)) & kSyncPattern);
        if (shift == kSyncPattern) {
            count = 0;
        } else if (++count == 8) {
            count = 0;
            dataLatch = uint8_t(shift);
            ++byteReadies;
        }
        tick += bitClockTicks;
    }
    bitTick = tick;
    cellTick = nextCell;
    revolutionStart = revolution;
    cell = index;
    fluxAge = age;
    bitCount = uint8_t(count);
    readShift = shift;
    sync = shift == kSyncPattern;
    scheduleByteReady();
    return byteReadies;
}

// The cell under the head at tick takes a reversal or none, unless the
// disk stands still or the hardware's write inhibit (write protect) holds.
void CDiskMechanics::writeCell(uint64_t tick, bool one) {
    if (!motorOn || !diskImage.writable()) return;
    CDiskImage::Track& track = diskImage.surface(halfTrack);
    const uint8_t zone = uint8_t(16 - bitClockTicks / 4);
    if (track.bits == 0) {
        // A first recording at this position: one revolution of the zone.
        writeIndex = kNoCell;
        track.bytes.assign(CDiskImage::nominalTrackBytes(zone), 0);
        track.bits = uint32_t(8 * track.bytes.size());
        track.zone = zone;
    }
    // At the track's own density each bit clock is the next cell: the cell
    // grid spreads the revolution's cells over 200 000 cycles, slightly off
    // the bit clock, so placing every bit by its angle would now and then put
    // two bits into one cell. Only the first bit of a write is placed by angle.
    uint32_t index = writeIndex;
    if (track.zone != zone || index >= track.bits)
        index = uint32_t(uint64_t(angleAt(tick)) * track.bits / kRevolution);
    writeIndex = index + 1 == track.bits ? 0 : index + 1;
    const uint8_t mask = uint8_t(0x80 >> (index & 7));
    if (one)
        track.bytes[index >> 3] |= mask;
    else
        track.bytes[index >> 3] &= uint8_t(~mask);
    trackDirty = true;
}

void CDiskMechanics::endWrite() {
    if (!trackDirty) return;
    trackDirty = false;
    diskImage.trackWritten(halfTrack);
}

void CDiskMechanics::setMotor(bool on, uint64_t cycle) {
    if (on == motorOn) return;
    const uint64_t now = cycle * kTicksPerCycle;
    if (on) {
        spinPhase = uint32_t((stopAngle + kRevolution - now % kRevolution) % kRevolution);
    } else {
        stopAngle = angleAt(now);
        if (writeMode) endWrite();
    }
    motorOn = on;
    writeIndex = kNoCell;
    seek(now);
}

// Write mode keeps the byte framing; the first byte shifted out is what
// the write shift register still holds.
void CDiskMechanics::setWriteMode(bool on, uint64_t cycle) {
    if (on == writeMode) return;
    writeMode = on;
    writeIndex = kNoCell;
    sync = false;
    if (!on) {
        endWrite();
        fluxAge = kNoiseFrom;
    }
    seek(cycle * kTicksPerCycle);
}

// Each phase pulls the rotor to its nearest detent: one phase on moves the
// head one half-track in, one phase back one half-track out, the opposite
// phase holds it. The outer stop is track 1, the inner one track 42.5.
void CDiskMechanics::setStepperPhase(uint8_t phase, uint64_t cycle) {
    const int current = (halfTrack - CDiskImage::kFirstHalfTrack) & 3;
    const int delta = (phase - current) & 3;
    int target = halfTrack;
    if (delta == 1) ++target;
    if (delta == 3) --target;
    if (target < CDiskImage::kFirstHalfTrack || target > CDiskImage::kLastHalfTrack ||
        target == halfTrack)
        return;
    if (writeMode) endWrite();
    halfTrack = target;
    writeIndex = kNoCell;
    hostDiagnostic("Head move %d\n", halfTrack);
    seek(cycle * kTicksPerCycle);
}
