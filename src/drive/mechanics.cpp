#include "drive/mechanics.h"

#include "host/diagnostics.h"

namespace {
constexpr uint64_t kRevolution = CDiskImage::kRevolutionTicks;
constexpr uint16_t kSyncPattern = 0x3FF; // ten 1s
constexpr uint32_t kNoiseFrom = 4;       // bit clocks after a reversal that read as noise
constexpr uint32_t kReplayBitClocks = 24;
// Ages from kNoiseFrom below this stay at or above it for eight more clocks.
constexpr uint32_t kNoiseAgeLimit = ~uint32_t(0) - kNoiseFrom - 8;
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
    lookCount = 0;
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
uint64_t CDiskMechanics::earliestByteReady() const {
    const uint32_t ahead = writeMode ? 7u - bitCount : (bitCount < 6 ? 6u - bitCount : 0u);
    return (bitTick + uint64_t(ahead) * bitClockTicks) / kTicksPerCycle + 1;
}

// Exactly when no reversal can re-phase the clock before it (no cells under
// the head and no bit from a reversal still to come: the empty cells read 0
// or noise, which never makes a sync), or when the cells ahead show when.
void CDiskMechanics::scheduleByteReady() {
    exactDue = true;
    aheadFrom = kNever;
    if (!writeMode && cellTick == kNever && fluxAge != 0) {
        dueCycle = (bitTick + uint64_t(7u - bitCount) * bitClockTicks) / kTicksPerCycle + 1;
        return;
    }
    scheduleAhead(!writeMode && cellTick != kNever &&
                  aheadToByte<false>(diskImage.surface(halfTrack),
                                     {bitTick, revolutionStart, cell, fluxAge, bitCount, readShift},
                                     aheadByte));
}

// The byte ready's own cycle where the step to it was found, else the
// clock's earliest.
void CDiskMechanics::scheduleAhead(bool found) {
    if (found) {
        exactDue = true;
        aheadFrom = bitTick;
        dueCycle = aheadByte.taken / kTicksPerCycle + 1;
        return;
    }
    aheadFrom = kNever;
    exactDue = false;
    dueCycle = earliestByteReady();
}

// The runs the chain would have had since it last ran: at each earliest
// cycle for a byte ready (taken before a look in the same cycle) and at each
// look. None of them reaches the byte ready, which comes after the cycle.
void CDiskMechanics::settle(uint64_t cycle, uint8_t portAPins) {
    if (!exactDue) return; // every look ran the chain
    for (uint32_t next = 0;; ++next) {
        const uint64_t look = next < lookCount ? looks[next] : cycle;
        for (uint64_t due = earliestByteReady(); due <= look; due = earliestByteReady())
            advanceTo(due, portAPins);
        if (next == lookCount) break;
        advanceTo(look, portAPins);
    }
    lookCount = 0;
}

uint32_t CDiskMechanics::catchUp(uint64_t cycle, uint8_t portAPins) {
    uint32_t byteReadies = 0;
    while (dueCycle <= cycle) {
        const uint32_t taken = advanceTo(dueCycle, portAPins);
        if (taken == 0) break; // not a known cycle after all: settle runs the rest
        byteReadies += taken;
    }
    if (lookCount != 0) advanceTo(looks[lookCount - 1], portAPins);
    lookCount = 0;
    return byteReadies;
}

// A track's cells follow the clock when, after any reversal, the clock
// re-phased by it and each of the four clocks after it take exactly the
// next cell: cell starts lie floor(k * revolution / cells) (+ 1) apart, and
// a reversal at s puts the clock between s + period + 1 and s + 2 periods.
bool CDiskMechanics::cellsFollowClock(uint32_t cellCount) {
    if (cellCount == followCells && bitClockTicks == followClock) return cellsFollow;
    followCells = cellCount;
    followClock = bitClockTicks;
    const uint64_t period = bitClockTicks / 4;
    bool follow = true;
    for (uint64_t k = 0; k <= 4; ++k) {
        const uint64_t clock = k * bitClockTicks;
        if (k >= 1 && k * kRevolution / cellCount + 1 > period + 1 + clock) follow = false;
        if (k <= 3 && (k + 1) * kRevolution / cellCount <= 2 * period + clock) follow = false;
    }
    cellsFollow = follow;
    return follow;
}

// From a state between clocks whose clock was re-phased age clocks ago by
// the cell age cells back (the clock says so), with no four empty cells and
// no sync before the byte's last bit, each clock takes the next cell: the
// byte completes at cell + 7 - count. Its bit is taken once both its
// scheduled and its re-phased clock lie before the cycle's start. AfterByte:
// the state such a step left (count 0, the clock phased as it said).
template <bool AfterByte>
bool CDiskMechanics::aheadToByte(const CDiskImage::Track& track, const ReadState& at,
                                 ByteAhead& out) {
    const uint32_t cellCount = track.bits;
    if (at.age - 1 >= 3 || at.cell < at.age || at.cell + 24 > cellCount ||
        !cellsFollowClock(cellCount))
        return false;
    const uint64_t period = bitClockTicks / 4;
    const auto rephased = [&](uint32_t index) {
        const uint64_t start = at.revolution + uint64_t(index) * kRevolution / cellCount;
        return (start / period + 2) * period;
    };
    if (!AfterByte && at.tick != rephased(at.cell - at.age) + uint64_t(at.age) * bitClockTicks)
        return false;
    const uint32_t n = AfterByte ? 8 : 8 - at.count; // cells to the byte's last bit
    const uint32_t mask = (1u << n) - 1;
    const uint8_t* bytes = track.bytes.data() + (at.cell >> 3);
    const uint32_t window =
        ((uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2]) << (at.cell & 7)) &
        0xFFFFFF;
    const uint32_t cells = window >> (24 - n); // bit n - 1: the next cell; bit 0: the byte's last
    // Four empty cells in a row (counting those since the last reversal)
    // would read noise; ten 1s a sync.
    const uint32_t empty = (~cells & mask) | (((1u << (at.age - 1)) - 1) << n);
    if (empty & (empty >> 1) & (empty >> 2) & (empty >> 3) & mask) return false;
    const uint32_t bits = uint32_t(at.shift) << n | cells;
    uint32_t ones = bits & (bits >> 1);
    ones &= ones >> 2;
    ones &= ones >> 4;
    if (ones & (bits >> 8) & (bits >> 9) & mask) return false;
    const uint32_t last = at.cell + n - 1;
    const uint32_t before = cells >> 1; // the cells before the last one
    uint64_t scheduled;                 // the clock for the last cell
    uint32_t age;                       // clocks since the last re-phase, at it
    if (before != 0) {
        const uint32_t empties = uint32_t(__builtin_ctz(before));
        scheduled = rephased(last - 1 - empties) + uint64_t(empties + 1) * bitClockTicks;
        age = empties + 1;
    } else {
        scheduled = at.tick + uint64_t(n - 1) * bitClockTicks;
        age = at.age + n - 1;
    }
    out.taken = scheduled;
    if (cells & 1) {
        const uint64_t clock = rephased(last);
        if (clock > out.taken) out.taken = clock;
        out.tick = clock + bitClockTicks;
        out.age = 1;
    } else {
        out.tick = scheduled + bitClockTicks;
        out.age = age + 1;
    }
    out.cell = last + 1;
    out.shift = uint16_t(bits & kSyncPattern);
    return true;
}

// The read chain's state after the byte found by aheadToByte, as the bit
// clocks would leave it (runBitClocks takes the same step).
uint32_t CDiskMechanics::takeScheduledByte() {
    const CDiskImage::Track& track = diskImage.surface(halfTrack);
    bitTick = aheadByte.tick;
    cell = aheadByte.cell;
    cellTick = revolutionStart + uint64_t(cell) * kRevolution / track.bits;
    fluxAge = aheadByte.age;
    bitCount = 0;
    readShift = aheadByte.shift;
    dataLatch = uint8_t(readShift);
    sync = readShift == kSyncPattern;
    // Cells under the head in read mode, as when the step was found.
    scheduleAhead(aheadToByte<true>(track, {bitTick, revolutionStart, cell, fluxAge, 0, readShift},
                                    aheadByte));
    return 1;
}

namespace {
// The noise generator's next state; its low bit is the noise bit.
constexpr uint32_t nextNoise(uint32_t state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The generator is linear in its bits, so eight steps of it are the sum of
// what eight steps make of each of its four bytes alone: for byte k of the
// state and each of its values, the state eight steps on (low word) and the
// eight noise bits taken on the way, the first in bit 7 (high word).
struct NoiseSteps {
    uint64_t ofByte[4][256];
};
constexpr NoiseSteps makeNoiseSteps() {
    NoiseSteps steps{};
    for (int k = 0; k < 4; ++k) {
        for (uint32_t value = 0; value < 256; ++value) {
            uint32_t state = value << (8 * k), cells = 0;
            for (int i = 0; i < 8; ++i) {
                state = nextNoise(state);
                cells = cells << 1 | (state & 1);
            }
            steps.ofByte[k][value] = uint64_t(cells) << 32 | state;
        }
    }
    return steps;
}
constexpr NoiseSteps kNoiseSteps = makeNoiseSteps();
} // namespace

bool CDiskMechanics::noiseBit() {
    noise = nextNoise(noise);
    return noise & 1;
}

// Eight bit clocks with no cells under the head, all at least four clocks
// after the last reversal: eight noise bits, taken as they come unless eight
// 1s precede a bit (that bit reads 0 and holds the noise generator, so the
// clocks are left to the bit-by-bit path). With no bit held nothing adds up
// to a sync, so the counter passes 8 exactly once: a byte ready after the
// (8 - count)th bit. False with nothing changed when a bit would be held.
bool CDiskMechanics::noiseByte(uint16_t& shift, uint32_t count) {
    const uint64_t steps =
        kNoiseSteps.ofByte[0][noise & 0xFF] ^ kNoiseSteps.ofByte[1][(noise >> 8) & 0xFF] ^
        kNoiseSteps.ofByte[2][(noise >> 16) & 0xFF] ^ kNoiseSteps.ofByte[3][noise >> 24];
    const uint32_t state = uint32_t(steps), cells = uint32_t(steps >> 32);
    const uint32_t bits = uint32_t(shift & 0xFF) << 8 | cells;
    uint32_t ones = bits & (bits >> 1); // bit p: bits p .. p + 7 all 1
    ones &= ones >> 2;
    ones &= ones >> 4;
    if (ones & 0x1FE) return false; // eight 1s before one of the new bits
    noise = state;
    dataLatch = uint8_t(bits >> count);
    shift = uint16_t(bits & kSyncPattern);
    return true;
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
    // One try a run, and none before a byte ready whose cycle is known.
    bool ahead = nextCell != kNever && (!exactDue || now >= dueCycle * kTicksPerCycle) &&
                 cellsFollowClock(cellCount);
    // One bit clock: a reversal since the last re-phase reads 1.
    const auto clockBit = [&] {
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
    };
    if (nextCell == kNever) {
        // No cells to come: silence, a byte of noise at a time where it can.
        const uint64_t byteTicks = uint64_t(7) * bitClockTicks;
        while (tick < now) {
            if (age - kNoiseFrom < kNoiseAgeLimit && tick + byteTicks < now &&
                noiseByte(shift, count)) {
                age += 8;
                tick += byteTicks + bitClockTicks;
                ++byteReadies;
            } else {
                clockBit();
            }
        }
    }
    while (tick < now) {
        if (ahead) {
            ahead = false;
            // The step found when the byte ready was scheduled, if the
            // chain has not moved since.
            ByteAhead byte = aheadByte;
            if ((tick == aheadFrom ||
                 aheadToByte<false>(track, {tick, revolution, index, age, count, shift}, byte)) &&
                byte.taken < now) {
                tick = byte.tick;
                index = byte.cell;
                nextCell = revolution + uint64_t(index) * kRevolution / cellCount;
                age = byte.age;
                count = 0;
                shift = byte.shift;
                dataLatch = uint8_t(shift);
                ++byteReadies;
                continue;
            }
        }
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
        clockBit();
    }
    bitTick = tick;
    cellTick = nextCell;
    revolutionStart = revolution;
    cell = index;
    fluxAge = age;
    bitCount = uint8_t(count);
    readShift = shift;
    sync = shift == kSyncPattern;
    // A byte ready's known cycle stays until that byte has come.
    if (byteReadies != 0 || !exactDue) scheduleByteReady();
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
