// CDiskMechanics: the spindle, the head with its stepper, and the read/write
// electronics between the head and VIA 2.
//
// Time is counted in ticks of the 16 MHz crystal, 16 per drive cycle. The
// disk turns once per 3 200 000 ticks while the motor runs; each track's
// cells are spread evenly over that revolution. The read clock divides the
// crystal by 16 - zone and clocks a bit every four of its periods; a flux
// reversal restarts its bit phase, so a 1 is read two periods after each
// reversal and a 0 at every later bit clock (four or more cells without a
// reversal read as noise). Ten 1s in a row are a sync, which holds the bit
// counter at 0; every eighth bit outside a sync is a byte ready. In write
// mode the same bit clock shifts the byte taken from port A onto the track.
#pragma once
#include "drive/diskimage.h"

#include <cstdint>

class CDiskMechanics {
  public:
    static constexpr uint32_t kTicksPerCycle = 16;
    static constexpr uint64_t kNever = ~uint64_t(0);
    static constexpr uint32_t kNoCell = ~uint32_t(0);

    // The drive's reset: nothing turns, read mode, the head stays.
    void reset(uint64_t cycle);
    // Runs every bit clock that falls before the start of cycle; returns
    // how many byte readies came. portAPins is what a write takes next.
    // Called at every cycle from dueCycle on, which lies no later than the
    // next byte ready, and before the drive CPU looks at the electronics.
    uint32_t runTo(uint64_t cycle, uint8_t portAPins) {
        lookCount = 0; // the chain stands at the latest of them now
        return advanceTo(cycle, portAPins);
    }
    // The drive CPU reads VIA 2 where only a byte ready shows (port A, the
    // flags), in the given cycle. While the next byte ready's own cycle is
    // known the chain need not run for it: the cycle is noted, and false
    // returned; true when the chain must run to it now.
    bool deferLook(uint64_t cycle) {
        if (!exactDue || lookCount == kMaxLooks) return true;
        if (lookCount == 0 || looks[lookCount - 1] != cycle) looks[lookCount++] = cycle;
        return false;
    }
    // The same for a look at SYNC: while the byte under way is known to
    // come without a sync and none stands now, SYNC stays off up to that
    // byte ready. True when the look was noted (SYNC is off).
    bool deferSyncLook(uint64_t cycle) { return aheadFrom != kNever && !sync && !deferLook(cycle); }
    // The chain brought to where it would stand in the given cycle had it
    // run at every look and at every cycle the clock alone allowed for a
    // byte ready (its earliest), as it does while no look is deferred.
    void settle(uint64_t cycle, uint8_t portAPins);
    // The byte readies due by the start of cycle taken as the drive's
    // events take them, each in its own cycle, then the last look noted
    // after them; how many came. For a chain left alone over byte readies.
    uint32_t catchUp(uint64_t cycle, uint8_t portAPins);
    // No cells come and the byte readies' own cycles are known: they follow
    // the bit clock through silence, whatever else happens.
    bool readsSilence() const { return !writeMode && cellTick == kNever && exactDue; }
    // After a sleep: the disk has turned on to cycle without a bit clock
    // being run; a few bytes' worth are replayed so the state is a fresh one.
    void skipTo(uint64_t cycle);

    // VIA 2 outputs, each applied at the start of the given cycle (the
    // electronics must have run up to it).
    void setMotor(bool on, uint64_t cycle);
    void setZone(uint8_t zone) {
        bitClockTicks = 4 * (16 - (zone & 3));
        scheduleByteReady();
    }
    void setWriteMode(bool on, uint64_t cycle);
    void setStepperPhase(uint8_t phase, uint64_t cycle);
    // The cells under the head were replaced (a new disk, a rebuilt track).
    void surfaceChanged() {
        writeIndex = kNoCell;
        seek(bitTick);
    }
    // After a save state was loaded: the read cursor found afresh from the
    // angle, at the first cell the chain had not taken; a write under way
    // goes on at its next cell.
    void stateLoaded() {
        lookCount = 0;
        seek(firstUntakenCellFrom());
    }

    bool syncActive() const { return sync; }
    // Every field of the electronics, for the save state; the read cursor
    // is found afresh from the angle after a load (surfaceChanged).
    template <class Archive> void stateFields(Archive& ar) {
        ar(dataLatch);
        ar(motorOn);
        ar(writeMode);
        ar.bounded(halfTrack, int(CDiskImage::kLastHalfTrack));
        if (halfTrack < CDiskImage::kFirstHalfTrack) ar.fail("a value out of range");
        // The state carries the earliest cycle the clock alone allows; the
        // exact one is found again after a load (stateLoaded).
        uint64_t due = ar.saving() ? earliestByteReady() : dueCycle;
        ar(due);
        dueCycle = due;
        ar(bitTick);
        ar.bounded(bitClockTicks, 64u);
        if (bitClockTicks < 52) ar.fail("a value out of range");
        ar.bounded(spinPhase, CDiskImage::kRevolutionTicks - 1);
        ar.bounded(stopAngle, CDiskImage::kRevolutionTicks - 1);
        ar(fluxAge);
        ar(readShift);
        ar(writeShift);
        ar.bounded(bitCount, uint8_t(7));
        ar(sync);
        ar(trackDirty);
        ar(noise);
        ar(writeIndex);
    }
    uint8_t dataLatch = 0xFF; // the byte completed at the last byte ready
    bool motorOn = false;
    bool writeMode = false;
    int halfTrack = CDiskImage::kFirstHalfTrack;
    uint64_t dueCycle = 0; // the cycle by whose start the next byte ready may have come

  private:
    // The byte ready found when it was scheduled is taken in one step when
    // the chain still stands where it was found and the run ends before the
    // next bit clock after it.
    uint32_t advanceTo(uint64_t cycle, uint8_t portAPins) {
        const uint64_t now = cycle * kTicksPerCycle;
        if (bitTick >= now) return 0;
        if (bitTick == aheadFrom && aheadByte.taken < now && aheadByte.tick >= now)
            return takeScheduledByte();
        return runBitClocks(now, portAPins);
    }
    // The read chain from a loop-top state to the bit that completes the
    // byte under way, in one step, where the cells follow the bit clock.
    struct ByteAhead {
        uint64_t taken = 0; // the last bit is taken by the first cycle that starts after this tick
        uint64_t tick = 0;  // the clock after it
        uint32_t cell = 0;  // the cell after it
        uint32_t age = 0;
        uint16_t shift = 0;
    };
    struct ReadState {
        uint64_t tick, revolution;
        uint32_t cell, age, count;
        uint16_t shift;
    };
    template <bool AfterByte>
    bool aheadToByte(const CDiskImage::Track& track, const ReadState& at, ByteAhead& out);
    void scheduleAhead(bool found);
    bool cellsFollowClock(uint32_t cellCount);
    uint64_t earliestByteReady() const;
    uint32_t runBitClocks(uint64_t now, uint8_t portAPins);
    [[gnu::noinline]] uint32_t takeScheduledByte();
    void scheduleByteReady();
    void seek(uint64_t tick);
    // A bit clock first takes the cells that start by it, a reversal among
    // them re-phasing it. After a clocked bit (fluxAge 1 or more) the cells
    // after the clock before bitTick are untaken, some perhaps starting
    // before bitTick; after a re-phase (fluxAge 0) every cell up to bitTick
    // is taken.
    uint64_t firstUntakenCellFrom() const {
        if (fluxAge == 0 || bitTick < bitClockTicks) return bitTick + 1;
        return bitTick - bitClockTicks + 1;
    }
    uint32_t angleAt(uint64_t tick) const {
        return uint32_t((tick + spinPhase) % CDiskImage::kRevolutionTicks);
    }
    void writeCell(uint64_t tick, bool one);
    void endWrite();
    bool noiseBit();
    bool noiseByte(uint16_t& shift, uint32_t count);

    uint64_t bitTick = 0; // the next bit clock
    uint32_t bitClockTicks = 52;
    uint32_t spinPhase = 0; // angle(t) = (t + spinPhase) mod revolution, motor on
    uint32_t stopAngle = 0; // where the disk stands, motor off
    // Read cursor: the next cell the head meets and when it starts.
    uint64_t cellTick = kNever;
    uint64_t revolutionStart = 0;
    uint32_t cell = 0;
    uint32_t fluxAge = 4; // bit clocks since the last reversal
    uint16_t readShift = 0;
    uint8_t writeShift = 0;
    uint8_t bitCount = 0;
    bool sync = false;
    bool trackDirty = false;
    uint32_t noise = 0x1541;
    // The cell the next written bit goes to while the write clock runs at
    // the track's own density; kNoCell until the angle has placed the first.
    uint32_t writeIndex = kNoCell;
    // Whether the cells of a track with followCells cells follow a bit clock
    // of followClock ticks (worked out once per track length and zone).
    uint32_t followCells = 0, followClock = 0;
    bool cellsFollow = false;
    // dueCycle is the next byte ready's own cycle, not the clock's earliest;
    // with cells, the step to that byte as found from the clock at aheadFrom.
    bool exactDue = false;
    ByteAhead aheadByte;
    uint64_t aheadFrom = kNever;
    // Deferred looks since the chain last ran, in order.
    static constexpr uint32_t kMaxLooks = 32;
    uint32_t lookCount = 0;
    uint64_t looks[kMaxLooks] = {};
};
