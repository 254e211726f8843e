// CSID: the 6581/8580 clocked every machine cycle. The chip state is caught
// up lazily: every register access and every frame end first runs the
// cycles since the last catch-up (clock-then-access: a write in cycle W acts
// from the update of W+1, a read in cycle R sees the state after update R).
// The catch-up also produces the analog output: three voice DACs, the
// state-variable filter, the master volume with its DC paths, and a
// band-limited decimation of the ~1 MHz signal to the sound stream.
#pragma once
#include <cstdint>

class StateArchive;

enum class SidModel : uint8_t { mos6581, mos8580 };

enum EnvelopeState : uint8_t { kEnvAttack, kEnvDecaySustain, kEnvRelease };

// Control register bits.
enum : uint8_t {
    kCtrlGate = 0x01,
    kCtrlSync = 0x02,
    kCtrlRing = 0x04,
    kCtrlTest = 0x08,
    kCtrlTriangle = 0x10,
    kCtrlSawtooth = 0x20,
    kCtrlPulse = 0x40,
    kCtrlNoise = 0x80,
};

// Register numbers (address & $1F).
enum : uint8_t {
    kSidFcLo = 0x15,
    kSidFcHi = 0x16,
    kSidResFilt = 0x17,
    kSidModeVol = 0x18,
    kSidPotX = 0x19,
    kSidPotY = 0x1A,
    kSidOsc3 = 0x1B,
    kSidEnv3 = 0x1C,
};

constexpr uint32_t kAccMask = 0xFFFFFF;
constexpr uint32_t kLfsrMask = 0x7FFFFF;
constexpr uint32_t kRateCounterStates = 0x8000; // the 15-bit prescaler wraps through 32 768

struct SidVoice {
    // Registers as written.
    uint32_t freq = 0;
    uint32_t pulseWidth = 0; // 12 bits
    uint8_t control = 0;
    uint8_t attack = 0, decay = 0, sustain = 0, release = 0; // nibbles

    // Oscillator.
    uint32_t acc = 0x555555; // power-on pattern; not on the reset net
    uint32_t accPrev = 0x555555;
    uint32_t accKeep = kAccMask; // 0 while TEST holds the accumulator
    uint32_t pulseCompare = 0;   // PW, or 0 while TEST forces the pulse high
    uint32_t pulseHigh = 0;      // comparator latch: $FFF or 0, one cycle behind the adder
    uint32_t lfsr = kLfsrMask;   // 23-bit noise shift register
    uint32_t noiseOut = 0;       // the register's eight output bits on wave bits 11-4
    uint8_t noisePending = 0;    // cycles until a latched shift lands in the register
    bool releaseShift = false;   // the pending shift is the one at TEST release
    uint64_t testSince = 0;      // cycle TEST was set, for the register's drift to ones
    uint16_t wave = 0;           // 12-bit selector output
    uint16_t wavePrev = 0;       // ... of the previous cycle (the 8580's OSC3 path)
    uint64_t floatingSince = 0;  // cycle the last waveform was deselected

    // Envelope.
    uint32_t rateCountdown = 1; // cycles until the prescaler matches its compare value
    uint16_t rateTarget = 8;    // compare position (period - 1) of the current rate
    uint8_t envelope = 0;
    EnvelopeState state = kEnvRelease;
    uint8_t expCounter = 0;
    uint8_t expPeriod = 1;
    bool frozen = true; // stepped to 0: holds until the next gate-on
};

class CSID {
  public:
    CSID();
    void reset(); // /RES: registers and envelopes cleared, accumulators kept
    void setModel(SidModel m);
    SidModel model() const { return chipModel; }

    // Access in machine cycle `cycle` (reg = address & $1F).
    // Out of line even under link-time optimisation: every CPU access path
    // reaches them, and the catch-up behind them is large.
    [[gnu::noinline]] void writeRegister(uint8_t reg, uint8_t value, uint64_t cycle);
    [[gnu::noinline]] uint8_t readRegister(uint8_t reg, uint64_t cycle);
    // Runs every cycle up to and including `cycle`.
    [[gnu::noinline]] void clockTo(uint64_t cycle);
    // Renumbers the machine cycles: the cycle after the last one run is `next`.
    void restartClock(uint64_t next);
    uint64_t clockedUpTo() const { return nextCycle; }

    // Takes `count` samples at 44 100 Hz from the produced output; a short
    // supply is padded with the last sample. Any surplus beyond two blocks
    // is dropped, so an unconsumed output (no sound device, fast loading)
    // never piles up.
    void takeSamples(int16_t* samples, uint32_t count);
    uint32_t samplesReady() const { return outCount; }
    void discardSamplesBeyond(uint32_t keep);

    // Every field of the chip, its analog stages and its pending output,
    // for a machine state; what derives from them is rebuilt on load.
    void stateFields(StateArchive& ar);

    SidVoice voices[3];
    uint8_t sidRegisters[32] = {}; // last byte written to each register
    uint8_t busValue = 0;
    uint64_t busStamp = 0;
    uint32_t busFadeCycles = 7400; // the data-bus latch decays after this long
    uint16_t cutoff = 0;           // 11 bits
    uint8_t resFilt = 0, modeVol = 0;
    uint8_t env3Before = 0;     // ENV3's value before its last change
    uint64_t env3ChangedAt = 0; // cycle voice 3's counter last stepped

    // Analog state: the filter's two integrators (as trapezoidal
    // integrator states at the decimated rate).
    float bp = 0, lp = 0;

    static constexpr uint32_t kOutCapacity = 4096;

  private:
    // Two 64-bit lanes: the direct sum and the filter input.
    // Two's-complement lanes that wrap: the integrators of a CIC decimator
    // overflow by design and the combs take the differences back modulo 2^64.
    using Lanes = uint64_t __attribute__((vector_size(16)));
    // The decimator lanes, and a voice that reaches neither (3OFF).
    enum MixLane : int8_t { kNoLane = -1, kDirectLane = 0, kFilterLane = 1 };
    // Where a run's decimator input comes from: its constant alone, both
    // mix buffers, or one buffer while the other lane holds a constant
    // that has filled its combs (that lane then moves in closed form).
    enum class MixFeed : uint8_t { constant, bothBuffers, directBuffer, filterBuffer };
    void clockSpan(uint32_t cycles);
    bool voiceVaries(int index);
    void exactCycle();
    void quietRun(uint32_t cycles);
    uint32_t quietCycles(uint32_t limit, uint32_t heardPulses) const;
    static uint32_t pulseLevelCycles(const SidVoice& v);
    static bool envelopeIdle(const SidVoice& v);
    static void advanceIdleEnvelope(SidVoice& v, uint32_t cycles);
    void advanceNoiseQuietly(SidVoice& v, uint32_t accStart, uint32_t cycles);
    MixLane voiceDac(const SidVoice& v, int index, int32_t& scale, int32_t& offset) const;
    int32_t* mixBuffer(MixLane lane) { return lane == kDirectLane ? directMix : filterMix; }
    template <MixFeed kFeed>
    void integrateRun(uint32_t cycles, Lanes constant, uint32_t bufferedLanes);
    void integrateQuietRun(uint32_t cycles, Lanes constant, uint32_t bufferedLanes);
    bool laneSteady(MixLane lane, uint64_t input) const;
    void followLanes(Lanes constant, uint32_t bufferedLanes, uint32_t cycles);
    void advanceSteadyLane(MixLane lane, uint32_t cycles, uint32_t samples, uint64_t input);
    void steadyRun(uint32_t cycles, Lanes constant);
    void stepEnvelope(SidVoice& v, int index);
    void shiftNoise(SidVoice& v);
    void writeControl(SidVoice& v, uint8_t value);
    void retargetRate(SidVoice& v, uint16_t newTarget);
    uint16_t currentRateTarget(const SidVoice& v) const;
    uint8_t osc3() const;
    void updateDacs();
    void updateFilter();
    template <typename Emit> void stepBranches(uint32_t inputs, Emit emit);
    template <bool kWatch> void resampleRun(float* heard, uint32_t samples);
    void resampleSteady(uint32_t inputs);
    static int16_t firOutput(const float* window, uint32_t phase);
    void pushSample(int16_t sample);
    void forgetSteadyState();

    SidModel chipModel = SidModel::mos6581;
    uint64_t nextCycle = 0; // the first cycle not yet run
    uint64_t stepCycle = 0; // the cycle being run, for the ENV3 delay

    // Precomputed from the registers: routing masks, filter coefficients,
    // volume and the model's DAC constants.
    bool routedToFilter[3] = {};
    bool reachesMixer[3] = {};
    int32_t volume = 0;
    int32_t waveZero = 0x800;
    int32_t voiceDc = 0;
    float svfA1 = 0, svfA2 = 0, svfA3 = 0, svfDamp = 1;
    float lpGain = 0, bpGain = 0, hpGain = 0;
    float filterOutGain = 0; // the master volume on the filter outputs

    // Decimation: the direct voices (already scaled by the master volume,
    // so volume writes act at their cycle) and the filter input each pass
    // a five-stage integrator-comb filter by 8; the filter, mixer and board
    // stage run at 123 156 Hz, then a 39/14 polyphase FIR gives the 882
    // samples of a frame.
    Lanes integrator[5] = {};
    Lanes comb[5] = {};
    uint32_t cicPhase = 0;
    static constexpr uint32_t kSpanCycles = 4096; // the longest run: clockTo's step
    static constexpr uint32_t kRunSamples = (kSpanCycles + 7) / 8; // ... and its decimator outputs
    static constexpr uint32_t kQuietChunk = 2048;
    // Per cycle of a run: the direct sum and the filter input, the run's
    // constant included (four spare entries for the four-cycle steps of
    // the oscillator loops). The first voice on a lane stores, the others
    // add; a lane no voice writes is not read.
    alignas(16) int32_t directMix[kQuietChunk + 4] = {};
    alignas(16) int32_t filterMix[kQuietChunk + 4] = {};
    float boardLp = 0, boardHpIn = 0, boardHpOut = 0;

  public:
    static constexpr uint32_t kFirTaps = 72;     // the resampler's taps per branch
    static constexpr uint32_t kFirBranches = 14; // ... and its branches

  private:
    float firHistory[2 * kFirTaps] = {}; // doubled so a window is one contiguous run
    uint32_t firPos = 0;
    uint32_t firPhase = 14; // next output's position after the newest input, in 1/14 samples
    // What lets a steady stretch skip the analog stages (derived, not in
    // the machine state): each decimator lane's input has been its
    // `steadyInput` for `steadyCycles` cycles, the last analog sample left the filter and the
    // board stage as they were for the decimator output `settledComb`, and
    // the resampler's window holds `firRepeats` copies of one value, whose
    // outputs per branch are cached as they are produced.
    Lanes steadyInput = {};
    Lanes settledComb = {};
    uint32_t steadyCycles[2] = {};
    bool analogSettled = false;
    uint32_t firRepeats = 0;
    uint32_t firRepeatedBits = 0;
    uint32_t steadyOutKnown = 0; // bit per branch
    int16_t steadyOut[kFirBranches] = {};
    int16_t out[kOutCapacity] = {};
    uint32_t outCount = 0;
    int16_t lastSample = 0;
};

extern CSID sid;
