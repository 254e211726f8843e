#include "sound/sid.h"

#include "core/savestate.h"
#include "sound/sidtables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {
// Prescaler periods of the 16 rates in cycles; the compare position is P - 1.
constexpr uint16_t kRatePeriods[16] = {9,   32,  63,   95,   149,  220,   267,   313,
                                       392, 977, 1954, 3126, 3907, 11720, 19532, 31251};

// The exponential divider's period, latched when the counter lands on one
// of seven levels (0 = no change at that level).
constexpr auto kExpPeriodAt = [] {
    struct T {
        uint8_t n[256];
    } t{};
    t.n[0xFF] = 1;
    t.n[0x5D] = 2;
    t.n[0x36] = 4;
    t.n[0x1A] = 8;
    t.n[0x0E] = 16;
    t.n[0x06] = 30;
    t.n[0x00] = 1;
    return t;
}();

// Wave bits 11-4 and the noise register bits that drive them.
constexpr uint8_t kNoiseTaps[8][2] = {{11, 20}, {10, 18}, {9, 14}, {8, 11},
                                      {7, 9},   {6, 5},   {5, 2},  {4, 0}};

uint32_t noiseOutput(uint32_t lfsr) {
    return ((lfsr >> 9) & 0x800) | ((lfsr >> 8) & 0x400) | ((lfsr >> 5) & 0x200) |
           ((lfsr >> 3) & 0x100) | ((lfsr >> 2) & 0x080) | ((lfsr << 1) & 0x040) |
           ((lfsr << 3) & 0x020) | ((lfsr << 4) & 0x010);
}

// The noise register after `count` plain shifts (no write-back, not the
// release's). Up to 18 at once: the feedback of each of them still comes
// from taps 22 and 17 of the register before the first.
uint32_t lfsrAfterShifts(uint32_t r, uint32_t count) {
    while (count) {
        const uint32_t k = std::min(count, 18u);
        const uint32_t fed = ((r >> (23 - k)) ^ (r >> (18 - k))) & ((1u << k) - 1);
        r = ((r << k) | fed) & kLfsrMask;
        count -= k;
    }
    return r;
}

// Per-model facts.
struct ModelFacts {
    int32_t waveZero;      // wave value whose DAC output equals the envelope-0 level
    float voiceDcShare;    // each voice's DC, in units of its full swing
    uint32_t busFade;      // cycles until the data-bus latch reads 0
    uint32_t noiseDrift;   // cycles of TEST until the noise register has drifted to ones
    uint32_t floatingFade; // cycles a deselected waveform holds its last value
    bool osc3OneCycleLate; // the 8580 reads OSC3 through a one-cycle latch
};
constexpr ModelFacts kModelFacts[2] = {
    {0x500, 0.24f, 7400, 1000000, 2000000, false},
    {0x800, 0.01f, 640000, 10000000, 2000000, true},
};

constexpr float kFullSwing = 4095.0f * 255.0f; // one voice's DAC range
constexpr float kOutputScale = 8000.0f;        // analog units to 16-bit samples
constexpr uint32_t kCicRate = 985248 / 8;
constexpr uint32_t kUpFactor = 14, kDownFactor = 39; // 123 156 Hz * 14 / 39 = 882 per frame
constexpr uint32_t kCicFactor = 8, kCicStages = 5;
constexpr uint64_t kCicGain = 8 * 8 * 8 * 8 * 8;
constexpr uint32_t kCicSpan = kCicStages * (kCicFactor - 1) + 1; // input cycles behind one output

constexpr float kBoardLpHz = 16000.0f, kBoardHpHz = 16.0f; // C64 output stage
constexpr double kPi = 3.14159265358979323846;

const float kBoardLpCoef = float(1.0 - std::exp(-2.0 * kPi * kBoardLpHz / kCicRate));
const float kBoardHpCoef = float(1.0 / (1.0 + 2.0 * kPi * kBoardHpHz / kCicRate));
} // namespace

static_assert(CSID::kFirTaps == kResamplerTaps && CSID::kFirBranches == kResamplerPhases);

CSID::CSID() {
    setModel(SidModel::mos6581);
    reset();
}

void CSID::setModel(SidModel m) {
    chipModel = m;
    const ModelFacts& f = kModelFacts[int(m)];
    waveZero = f.waveZero;
    voiceDc = int32_t(f.voiceDcShare * kFullSwing);
    busFadeCycles = f.busFade;
    updateDacs();
    updateFilter();
}

void CSID::reset() {
    for (SidVoice& v : voices) {
        const uint32_t acc = v.acc, lfsr = v.lfsr;
        v = SidVoice{};
        v.acc = v.accPrev = acc;
        v.lfsr = lfsr;
        v.noiseOut = 0; // no waveform selected: the selector lines are 0 after /RES
        v.testSince = nextCycle;
        v.rateTarget = kRatePeriods[0] - 1;
        v.rateCountdown = v.rateTarget + 1;
    }
    std::memset(sidRegisters, 0, sizeof sidRegisters);
    cutoff = 0;
    resFilt = modeVol = 0;
    env3Before = 0;
    updateDacs();
    updateFilter();
}

void CSID::restartClock(uint64_t next) {
    const uint64_t delta = next - nextCycle; // modular: differences of stamps stay right
    nextCycle = next;
    busStamp += delta;
    env3ChangedAt += delta;
    for (SidVoice& v : voices) {
        v.testSince += delta;
        v.floatingSince += delta;
    }
}

// ---------------------------------------------------------------- registers

uint16_t CSID::currentRateTarget(const SidVoice& v) const {
    const uint8_t rate = v.state == kEnvAttack         ? v.attack
                         : v.state == kEnvDecaySustain ? v.decay
                                                       : v.release;
    return uint16_t(kRatePeriods[rate] - 1);
}

// The prescaler keeps its position; only the compare value changes. A new
// compare value below the position is missed until the counter wraps.
void CSID::retargetRate(SidVoice& v, uint16_t newTarget) {
    const uint32_t pos = (v.rateTarget - (v.rateCountdown - 1)) & (kRateCounterStates - 1);
    v.rateTarget = newTarget;
    v.rateCountdown = ((newTarget - pos) & (kRateCounterStates - 1)) + 1;
}

void CSID::writeControl(SidVoice& v, uint8_t value) {
    const uint8_t old = v.control;
    v.control = value;
    const bool test = value & kCtrlTest;
    v.accKeep = test ? 0 : kAccMask;
    v.pulseCompare = test ? 0 : v.pulseWidth;
    if (test && !(old & kCtrlTest)) {
        v.testSince = nextCycle;
        v.noisePending = 0; // the second phase of a shift never comes while TEST is held
    } else if (!test && (old & kCtrlTest)) {
        if (nextCycle - v.testSince >= kModelFacts[int(chipModel)].noiseDrift) {
            v.lfsr = kLfsrMask;
            v.noiseOut = noiseOutput(v.lfsr);
        }
        v.noisePending = 2; // the one shift of the release
        v.releaseShift = true;
    }
    if ((value & 0xF0) == 0 && (old & 0xF0) != 0) v.floatingSince = nextCycle;
    if ((value & kCtrlGate) && !(old & kCtrlGate)) {
        // Attack from the present level. For the first update the prescaler
        // still compares against the decay rate.
        v.state = kEnvAttack;
        v.frozen = false;
        const uint32_t pos = (v.rateTarget - (v.rateCountdown - 1)) & (kRateCounterStates - 1);
        const uint16_t attackTarget = uint16_t(kRatePeriods[v.attack] - 1);
        v.rateTarget = attackTarget;
        if (pos == uint32_t(kRatePeriods[v.decay] - 1)) {
            v.rateCountdown = 1;
        } else {
            const uint32_t next = (pos + 1) & (kRateCounterStates - 1);
            v.rateCountdown = ((attackTarget - next) & (kRateCounterStates - 1)) + 2;
        }
    } else if (!(value & kCtrlGate) && (old & kCtrlGate)) {
        v.state = kEnvRelease;
        retargetRate(v, currentRateTarget(v));
    }
}

void CSID::writeRegister(uint8_t reg, uint8_t value, uint64_t cycle) {
    clockTo(cycle);
    reg &= 0x1F;
    sidRegisters[reg] = value;
    busValue = value;
    busStamp = cycle;
    if (reg < 21) {
        SidVoice& v = voices[reg / 7];
        switch (reg % 7) {
        case 0: v.freq = (v.freq & 0xFF00) | value; break;
        case 1: v.freq = (uint32_t(value) << 8) | (v.freq & 0x00FF); break;
        case 2: v.pulseWidth = (v.pulseWidth & 0x0F00) | value; break;
        case 3: v.pulseWidth = (uint32_t(value & 0x0F) << 8) | (v.pulseWidth & 0x00FF); break;
        case 4: writeControl(v, value); break;
        case 5:
            v.attack = value >> 4;
            v.decay = value & 15;
            retargetRate(v, currentRateTarget(v));
            break;
        case 6:
            v.sustain = uint8_t((value >> 4) * 0x11);
            v.release = value & 15;
            retargetRate(v, currentRateTarget(v));
            break;
        }
        if (reg % 7 <= 3) v.pulseCompare = (v.control & kCtrlTest) ? 0 : v.pulseWidth;
        if (reg % 7 == 4) updateDacs();
        return;
    }
    switch (reg) {
    case kSidFcLo: cutoff = uint16_t((cutoff & 0x7F8) | (value & 7)); break;
    case kSidFcHi: cutoff = uint16_t((value << 3) | (cutoff & 7)); break;
    case kSidResFilt: resFilt = value; break;
    case kSidModeVol: modeVol = value; break;
    default: return;
    }
    updateDacs();
    updateFilter();
}

// The 6581 shows voice 3's selector as of this cycle; the 8580 reads it
// through a latch one cycle behind, except a lone pulse, whose comparator
// latch already lags on both.
uint8_t CSID::osc3() const {
    const SidVoice& v = voices[2];
    const bool late = kModelFacts[int(chipModel)].osc3OneCycleLate && (v.control >> 4) != 4;
    return uint8_t((late ? v.wavePrev : v.wave) >> 4);
}

uint8_t CSID::readRegister(uint8_t reg, uint64_t cycle) {
    reg &= 0x1F;
    uint8_t value;
    switch (reg) {
    case kSidPotX:
    case kSidPotY: value = 0xFF; break; // no paddles: the threshold is never reached
    case kSidOsc3:
        clockTo(cycle);
        value = osc3();
        break;
    case kSidEnv3:
        clockTo(cycle);
        // The counter as of three cycles ago.
        value = cycle - env3ChangedAt >= 3 ? voices[2].envelope : env3Before;
        break;
    default: return cycle - busStamp < busFadeCycles ? busValue : 0;
    }
    busValue = value;
    busStamp = cycle;
    return value;
}

// Routing and volume; the filter coefficients follow FC and RES.
void CSID::updateDacs() {
    for (int i = 0; i < 3; ++i) {
        routedToFilter[i] = resFilt & (1 << i);
        const bool off = i == 2 && (modeVol & 0x80); // 3OFF: only the direct path
        reachesMixer[i] = !routedToFilter[i] && !off;
    }
    lpGain = (modeVol & 0x10) ? 1.0f : 0.0f;
    bpGain = (modeVol & 0x20) ? 1.0f : 0.0f;
    hpGain = (modeVol & 0x40) ? 1.0f : 0.0f;
    volume = modeVol & 15;
    filterOutGain = float(volume) / 15.0f;
    analogSettled = false; // the mixer changed
}

// Trapezoidal state-variable filter at the decimated rate, prewarped so its
// cutoff and resonance match the continuous filter's.
void CSID::updateFilter() {
    const SidModelCurves& c = sidCurves(chipModel);
    const double g =
        std::tan(kPi * std::min<double>(c.cutoffHz[cutoff], 0.45 * kCicRate) / kCicRate);
    const double k = 1.0 / c.resonanceQ[resFilt >> 4];
    const double a1 = 1.0 / (1.0 + g * (g + k));
    svfA1 = float(a1);
    svfA2 = float(g * a1);
    svfA3 = float(g * g * a1);
    svfDamp = float(k);
    analogSettled = false; // the filter changed
}

// ---------------------------------------------------------------- clocking

void CSID::shiftNoise(SidVoice& v) {
    uint32_t r = v.lfsr;
    if ((v.control & kCtrlNoise) && (v.control & 0x70)) {
        // Write-back: each output bit's line, pulled low by the other
        // waveform, is what shifts on.
        for (const auto& tap : kNoiseTaps)
            if (!((v.wave >> tap[0]) & 1)) r &= ~(1u << tap[1]);
    }
    // At the release the TEST input of the feedback OR makes bit 0 the
    // complement of tap 17 (so an all-zero register restarts).
    const uint32_t feedback = v.releaseShift ? (~r >> 17) & 1 : ((r >> 22) ^ (r >> 17)) & 1;
    v.releaseShift = false;
    v.lfsr = ((r << 1) | feedback) & kLfsrMask;
    v.noiseOut = noiseOutput(v.lfsr);
}

void CSID::stepEnvelope(SidVoice& v, int index) {
    v.rateCountdown = v.rateTarget + 1; // reloaded: position 0
    if (v.state == kEnvAttack) {
        v.expCounter = 0;
    } else {
        if (++v.expCounter < v.expPeriod) return;
        v.expCounter = 0;
        if (v.state == kEnvDecaySustain && v.envelope == v.sustain) return;
    }
    if (v.frozen) return;
    const uint8_t before = v.envelope;
    v.envelope = uint8_t(v.envelope + (v.state == kEnvAttack ? 1 : -1));
    if (index == 2) {
        env3Before = before;
        env3ChangedAt = stepCycle;
    }
    if (v.state == kEnvAttack && v.envelope == 0xFF) {
        v.state = kEnvDecaySustain;
        v.rateTarget = uint16_t(kRatePeriods[v.decay] - 1);
        v.rateCountdown = v.rateTarget + 1;
    }
    if (const uint8_t n = kExpPeriodAt.n[v.envelope]) v.expPeriod = n;
    if (v.envelope == 0) v.frozen = true;
}

namespace {
inline uint32_t triangleOf(uint32_t acc, uint32_t ringSource, uint8_t control) {
    // The inverter: MSB, or with RING the MSB XOR NOT the source MSB.
    const uint32_t x = acc ^ ((control & kCtrlRing) ? ~ringSource : 0);
    return ((acc ^ (0u - ((x >> 23) & 1))) >> 11) & 0xFFE;
}

// The selector for waveform bits 4-6 (no noise).
inline uint32_t toneWave(uint32_t bits, uint32_t acc, uint32_t src, uint8_t control, uint32_t pulse,
                         const SidCombinedTables& t) {
    switch (bits) {
    case 1: return triangleOf(acc, src, control);
    case 2: return acc >> 12;
    case 3: return t.sawTri[acc >> 12];
    case 4: return pulse;
    case 5: {
        const uint32_t x = acc ^ ((control & kCtrlRing) ? ~src : 0);
        return pulse & t.pulseTri[((acc >> 12) & 0x7FF) | ((x >> 12) & 0x800)];
    }
    case 6: return pulse & t.pulseSaw[acc >> 12];
    case 7: return pulse & t.pulseSawTri[acc >> 12];
    default: return 0xFFF; // noise alone: nothing pulls the lines
    }
}
} // namespace

void CSID::clockTo(uint64_t cycle) {
    while (nextCycle <= cycle) {
        const uint64_t left = cycle - nextCycle + 1;
        const uint32_t span = left > kSpanCycles ? kSpanCycles : uint32_t(left);
        clockSpan(span);
    }
    for (SidVoice& v : voices) {
        // A deselected waveform's lines drift to 0.
        if ((v.control & 0xF0) == 0 && v.wave &&
            nextCycle - v.floatingSince >= kModelFacts[int(chipModel)].floatingFade)
            v.wave = 0;
    }
}

// The DAC of one voice as scale * wave + offset, into the direct sum
// (volume applied) or the filter input; no lane for a voice cut off by
// 3OFF.
CSID::MixLane CSID::voiceDac(const SidVoice& v, int index, int32_t& scale, int32_t& offset) const {
    const int32_t gain = routedToFilter[index] ? 1 : volume;
    scale = int32_t(v.envelope) * gain;
    offset = voiceDc * gain - waveZero * scale;
    return routedToFilter[index] ? kFilterLane : reachesMixer[index] ? kDirectLane : kNoLane;
}

namespace {
using Lanes2 = uint64_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));

bool sameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Cycles k and k+1 of the two buffers, interleaved (direct, filter, direct,
// filter), as the two 64-bit lanes of each cycle: each value beside its
// sign word.
inline void widened(I32x4 pair, Lanes2& first, Lanes2& second) {
    const I32x4 sign = pair >> 31;
    first = Lanes2(__builtin_shufflevector(pair, sign, 0, 4, 1, 5));
    second = Lanes2(__builtin_shufflevector(pair, sign, 2, 6, 3, 7));
}

// A five-stage integrator chain after `n` cycles of the constant input x,
// in closed form (modulo 2^64 like the chain itself): stage k gains
// C(n-1+k-j, k-j) times stage j's value and C(n+k, k+1) times x.
void advanceChain(uint64_t (&stage)[kCicStages], uint32_t n, uint64_t x) {
    uint64_t c[kCicStages + 1];
    c[0] = 1;
    for (uint32_t d = 1; d <= kCicStages; ++d)
        c[d] = c[d - 1] * (uint64_t(n) - 1 + d) / d; // exact: C(n-1+d, d)
    uint64_t was[kCicStages];
    std::copy(stage, stage + kCicStages, was);
    for (uint32_t k = 0; k < kCicStages; ++k) {
        uint64_t v = x * c[k + 1];
        for (uint32_t j = 0; j <= k; ++j)
            v += was[j] * c[k - j];
        stage[k] = v;
    }
}

// One decimator's integrators and combs, on both lanes (Lanes2) or on one
// (uint64_t). The combs hold the backward differences (orders 0 to 4) of
// the last integrator at the last sample; a run takes them as the five
// sums before it, in a loop of its own after the integrators.
template <typename T> struct Cic {
    T i0, i1, i2, i3, i4;
    T d0, d1, d2, d3, d4;
    void step(T x) {
        i0 += x;
        i1 += i0;
        i2 += i1;
        i3 += i2;
        i4 += i3;
    }
    // The last five sums the combs stand for, oldest first.
    void sumsBefore(T* s) const {
        T diff[kCicStages] = {d0, d1, d2, d3, d4};
        for (uint32_t back = 0; back < kCicStages; ++back) {
            s[kCicStages - 1 - back] = diff[0];
            for (uint32_t k = 0; k + 1 < kCicStages - back; ++k)
                diff[k] -= diff[k + 1]; // one sample further back
        }
    }
    // The combs after the five sums from `s` (oldest first).
    void combsAfter(const T* s) {
        T diff[kCicStages];
        std::copy_n(s, kCicStages, diff);
        T* d[kCicStages] = {&d0, &d1, &d2, &d3, &d4};
        *d[0] = diff[kCicStages - 1];
        for (uint32_t k = 1; k < kCicStages; ++k) {
            for (uint32_t i = kCicStages - 1; i >= k; --i)
                diff[i] -= diff[i - 1];
            *d[k] = diff[kCicStages - 1];
        }
    }
};

// The decimator's output at a sample: the fifth backward difference of the
// last integrator over the samples, S(m) - 5 S(m-1) + 10 S(m-2) - 10 S(m-3)
// + 5 S(m-4) - S(m-5), modulo 2^64 as the combs give it; `s` points at S(m).
template <typename T> inline T fifthDifference(const T* s) {
    const T a = s[-1] - s[-4], b = s[-2] - s[-3];
    return (s[0] - s[-5]) - ((a << 2) + a) + (((b << 2) + b) << 1);
}

// A run's cycles in decimation periods: the rest of the current period,
// whole periods (`block`), then the start of the next.
template <typename One, typename Block, typename Sample>
inline void decimate(uint32_t cycles, uint32_t& phase, One one, Block block, Sample sample) {
    uint32_t n = 0;
    for (; phase != 0 && n < cycles; ++n) {
        one(n);
        if (++phase == kCicFactor) {
            phase = 0;
            sample();
        }
    }
    for (; cycles - n >= kCicFactor; n += kCicFactor) {
        block(n);
        sample();
    }
    for (; n < cycles; ++n) {
        one(n);
        ++phase;
    }
}
} // namespace

bool CSID::laneSteady(MixLane lane, uint64_t input) const {
    return steadyCycles[lane] >= kCicSpan && steadyInput[lane] == input;
}

// Counts per lane how long its input has been one constant; a lane fed
// from a buffer starts over.
void CSID::followLanes(Lanes constant, uint32_t bufferedLanes, uint32_t cycles) {
    for (const MixLane lane : {kDirectLane, kFilterLane}) {
        if ((bufferedLanes >> lane) & 1) {
            steadyCycles[lane] = 0;
            continue;
        }
        steadyCycles[lane] = constant[lane] == steadyInput[lane]
                                 ? std::min(steadyCycles[lane] + cycles, 1u << 30)
                                 : cycles;
        steadyInput[lane] = constant[lane];
    }
}

// A lane whose input has been `input` for at least a comb span: its
// integrators in closed form, and its combs, whose output stays the input
// times the gain, driven back from that output (each sample adds it to the
// last stage and each stage to the one before).
void CSID::advanceSteadyLane(MixLane lane, uint32_t cycles, uint32_t samples, uint64_t input) {
    uint64_t s[kCicStages];
    for (uint32_t k = 0; k < kCicStages; ++k)
        s[k] = integrator[k][lane];
    advanceChain(s, cycles, input);
    for (uint32_t k = 0; k < kCicStages; ++k)
        integrator[k][lane] = s[k];
    for (uint32_t k = 0; k < kCicStages; ++k)
        s[k] = comb[kCicStages - 1 - k][lane];
    advanceChain(s, samples, input * kCicGain);
    for (uint32_t k = 0; k < kCicStages; ++k)
        comb[kCicStages - 1 - k][lane] = s[k];
}

// The two decimators over a run with an analog sample at every eighth
// cycle. Lanes fed from a buffer (`bufferedLanes`) have the run's constant
// in it; the others take `constant`.
template <CSID::MixFeed kFeed>
void CSID::integrateRun(uint32_t cycles, Lanes constant, uint32_t bufferedLanes) {
    constexpr bool kBuffered = kFeed != MixFeed::constant;
    constexpr bool kOneBuffer = kFeed == MixFeed::directBuffer || kFeed == MixFeed::filterBuffer;
    if constexpr (kBuffered) {
        // Not followed per sample: a settled filter is found again after it.
        analogSettled = false;
        firRepeats = 0;
    } else if (laneSteady(kDirectLane, constant[0]) && laneSteady(kFilterLane, constant[1]) &&
               analogSettled && firRepeats >= kFirTaps &&
               settledComb[0] == constant[0] * kCicGain &&
               settledComb[1] == constant[1] * kCicGain) {
        followLanes(constant, 0, cycles);
        steadyRun(cycles, constant);
        return;
    }
    followLanes(constant, bufferedLanes, cycles);
    // The analog stages on local copies, so that the run keeps them in
    // registers (the resampler's window is float memory too).
    const float a1 = svfA1, a2 = svfA2, a3 = svfA3, damp = svfDamp;
    const float lpG = lpGain, bpG = bpGain, hpG = hpGain, outG = filterOutGain;
    float sbp = bp, slp = lp, sLp = boardLp, sHpIn = boardHpIn, sHpOut = boardHpOut;
    const float unit = 1.0f / (kFullSwing * 32768.0f);
    const auto directIn = [&](uint64_t x) { return float(int64_t(x)) * (unit / 15.0f); };
    const auto filterIn = [&](uint64_t x) { return float(int64_t(x)) * unit; };
    // One sample at 123 156 Hz from the decimators' outputs: the filter and
    // mixer, the board's output stage, then the polyphase FIR. With a
    // constant input the sample notes whether the analog stages have come
    // to rest.
    // One sample at 123 156 Hz from the decimators' outputs through the
    // filter and mixer and the board's output stage. With a constant input
    // the sample notes whether the analog stages have come to rest.
    const auto analog = [&](float direct, float in) {
        const float wasBp = sbp, wasLp = slp, wasBoardLp = sLp, wasHpIn = sHpIn, wasHpOut = sHpOut;
        // Trapezoidal SVF: bp and lp hold the integrators' equivalent currents.
        const float v3 = in - slp;
        const float v1 = a1 * sbp + a2 * v3;
        const float v2 = slp + a2 * sbp + a3 * v3;
        sbp = 2 * v1 - sbp;
        slp = 2 * v2 - slp;
        const float hp = in - damp * v1 - v2;
        // The filter outputs reach the mixer inverted.
        const float fout = lpG * v2 + bpG * v1 + hpG * hp;
        const float y = direct - fout * outG;
        sLp += kBoardLpCoef * (y - sLp);
        sHpOut = kBoardHpCoef * (sHpOut + sLp - sHpIn);
        sHpIn = sLp;
        if constexpr (!kBuffered) {
            // Every float bit as before: the same input gives the same sample again.
            analogSettled = sameBits(sbp, wasBp) && sameBits(slp, wasLp) &&
                            sameBits(sLp, wasBoardLp) && sameBits(sHpIn, wasHpIn) &&
                            sameBits(sHpOut, wasHpOut);
        }
        return sHpOut;
    };
    // The board's samples of the run go after the resampler's window from
    // before it, for the FIR.
    float heard[kFirTaps + kRunSamples];
    const auto analogRun = [&](uint32_t samples, auto&& sampleIns) {
        for (uint32_t j = 0; j < samples; ++j) {
            const auto [direct, in] = sampleIns(j);
            heard[kFirTaps + j] = analog(direct, in);
        }
    };
    // The decimators' integrators first, their sums at each sample kept,
    // then the combs over those sums, then the analog stages, then the FIR
    // over the board's samples: apart, each loop keeps its state in
    // registers.
    uint32_t phase = cicPhase;
    const uint32_t samples = (phase + cycles) / kCicFactor;
    float directIns[kRunSamples], filterIns[kRunSamples];
    if constexpr (kOneBuffer) {
        // The buffered lane alone, as scalars; the other lane's decimator
        // output is its constant times the gain throughout.
        constexpr int kRead = kFeed == MixFeed::directBuffer ? kDirectLane : kFilterLane;
        constexpr int kHeld = kRead == kDirectLane ? kFilterLane : kDirectLane;
        const int32_t* mix = kRead == kDirectLane ? directMix : filterMix;
        Cic<uint64_t> cic = {integrator[0][kRead], integrator[1][kRead], integrator[2][kRead],
                             integrator[3][kRead], integrator[4][kRead], comb[0][kRead],
                             comb[1][kRead],       comb[2][kRead],       comb[3][kRead],
                             comb[4][kRead]};
        uint64_t sums[kCicStages + kRunSamples];
        cic.sumsBefore(sums);
        uint64_t* sum = sums + kCicStages;
        const auto one = [&](uint32_t k) { cic.step(uint64_t(int64_t(mix[k]))); };
        decimate(
            cycles, phase, one,
            [&](uint32_t n) {
                const int32_t* period = mix + n;
                for (uint32_t k = 0; k < kCicFactor; ++k)
                    cic.step(uint64_t(int64_t(period[k])));
            },
            [&] { *sum++ = cic.i4; });
        // The outputs two samples at a time.
        const uint64_t* run = sums + kCicStages;
        float* ins = kRead == kDirectLane ? directIns : filterIns;
        const auto in = [&](uint64_t x) {
            return kRead == kDirectLane ? directIn(x) : filterIn(x);
        };
        uint32_t j = 0;
        for (; j + 2 <= samples; j += 2) {
            Lanes2 pair[kCicStages + 1];
            for (uint32_t k = 0; k <= kCicStages; ++k)
                std::memcpy(&pair[kCicStages - k], run + j - k, sizeof pair[0]);
            const Lanes2 x = fifthDifference(pair + kCicStages);
            ins[j] = in(x[0]);
            ins[j + 1] = in(x[1]);
        }
        if (j < samples) ins[j] = in(fifthDifference(run + j));
        cic.combsAfter(run + samples - kCicStages);
        const uint64_t read[] = {cic.i0, cic.i1, cic.i2, cic.i3, cic.i4};
        const uint64_t combs[] = {cic.d0, cic.d1, cic.d2, cic.d3, cic.d4};
        for (uint32_t k = 0; k < kCicStages; ++k) {
            integrator[k][kRead] = read[k];
            comb[k][kRead] = combs[k];
        }
        advanceSteadyLane(MixLane(kHeld), cycles, samples, constant[kHeld]);
        const uint64_t heldOutput = constant[kHeld] * kCicGain;
        if constexpr (kHeld == kDirectLane) {
            const float held = directIn(heldOutput);
            analogRun(samples, [&](uint32_t j) { return std::pair{held, filterIns[j]}; });
        } else {
            const float held = filterIn(heldOutput);
            analogRun(samples, [&](uint32_t j) { return std::pair{directIns[j], held}; });
        }
    } else {
        Cic<Lanes> cic = {integrator[0], integrator[1], integrator[2], integrator[3], integrator[4],
                          comb[0],       comb[1],       comb[2],       comb[3],       comb[4]};
        Lanes sums[kCicStages + kRunSamples];
        cic.sumsBefore(sums);
        Lanes* sum = sums + kCicStages;
        const auto one = [&](uint32_t k) {
            if constexpr (kBuffered)
                cic.step(Lanes{uint64_t(int64_t(directMix[k])), uint64_t(int64_t(filterMix[k]))});
            else
                cic.step(constant);
        };
        decimate(
            cycles, phase, one,
            [&](uint32_t n) {
                if constexpr (kBuffered) {
                    // Both buffers four cycles at a time.
                    const int32_t *direct = directMix + n, *filter = filterMix + n;
                    for (uint32_t k = 0; k < kCicFactor; k += 4) {
                        I32x4 d, f;
                        std::memcpy(&d, direct + k, sizeof d);
                        std::memcpy(&f, filter + k, sizeof f);
                        Lanes x[4];
                        widened(__builtin_shufflevector(d, f, 0, 4, 1, 5), x[0], x[1]);
                        widened(__builtin_shufflevector(d, f, 2, 6, 3, 7), x[2], x[3]);
                        for (const Lanes& cycle : x)
                            cic.step(cycle);
                    }
                } else {
                    for (uint32_t k = 0; k < kCicFactor; ++k)
                        cic.step(constant);
                }
            },
            [&] { *sum++ = cic.i4; });
        for (uint32_t j = 0; j < samples; ++j) {
            const Lanes x = fifthDifference(sums + kCicStages + j);
            if constexpr (!kBuffered) settledComb = x;
            directIns[j] = directIn(x[0]);
            filterIns[j] = filterIn(x[1]);
        }
        cic.combsAfter(sums + samples);
        integrator[0] = cic.i0;
        integrator[1] = cic.i1;
        integrator[2] = cic.i2;
        integrator[3] = cic.i3;
        integrator[4] = cic.i4;
        comb[0] = cic.d0;
        comb[1] = cic.d1;
        comb[2] = cic.d2;
        comb[3] = cic.d3;
        comb[4] = cic.d4;
        analogRun(samples, [&](uint32_t j) { return std::pair{directIns[j], filterIns[j]}; });
    }
    resampleRun<!kBuffered>(heard, samples);
    cicPhase = phase;
    bp = sbp;
    lp = slp;
    boardLp = sLp;
    boardHpIn = sHpIn;
    boardHpOut = sHpOut;
}

// The decimators over a quiet run whose voices wrote `bufferedLanes`: a
// lane left to its constant after a comb span moves in closed form.
void CSID::integrateQuietRun(uint32_t cycles, Lanes constant, uint32_t bufferedLanes) {
    constexpr uint32_t kDirect = 1u << kDirectLane, kFilter = 1u << kFilterLane;
    if (bufferedLanes == 0) {
        integrateRun<MixFeed::constant>(cycles, constant, 0);
    } else if (bufferedLanes == kDirect && laneSteady(kFilterLane, constant[kFilterLane])) {
        integrateRun<MixFeed::directBuffer>(cycles, constant, bufferedLanes);
    } else if (bufferedLanes == kFilter && laneSteady(kDirectLane, constant[kDirectLane])) {
        integrateRun<MixFeed::filterBuffer>(cycles, constant, bufferedLanes);
    } else {
        for (const MixLane lane : {kDirectLane, kFilterLane})
            if (!((bufferedLanes >> lane) & 1))
                std::fill_n(mixBuffer(lane), cycles, int32_t(int64_t(constant[lane])));
        integrateRun<MixFeed::bothBuffers>(cycles, constant, bufferedLanes);
    }
}

// Cycles from now on in which nothing but the oscillators and the DACs
// moves: no envelope step, no noise shift of a voice that plays noise.
// A heard lone pulse (bit i of `heardPulses`) ends the run before its
// level flips, so that it joins the run's constant.
uint32_t CSID::quietCycles(uint32_t limit, uint32_t heardPulses) const {
    uint32_t quiet = limit;
    for (const SidVoice& v : voices) {
        if (!envelopeIdle(v)) quiet = std::min(quiet, v.rateCountdown - 1);
        if ((heardPulses >> (&v - voices)) & 1) quiet = std::min(quiet, pulseLevelCycles(v));
        if (v.control & kCtrlSync) {
            // Up to the cycle the source's MSB rises.
            const SidVoice& src = voices[(&v - voices + 2) % 3];
            if (src.accKeep && src.freq) {
                const uint32_t below = (src.acc - 0x800000) & kAccMask;
                quiet = std::min(quiet, (0x1000000 - below + src.freq - 1) / src.freq - 1);
            }
        }
        if (!(v.control & kCtrlNoise)) continue;
        if (v.noisePending) {
            quiet = std::min(quiet, uint32_t(v.noisePending) - 1);
        } else if (v.accKeep && v.freq) {
            // A rise inside the run is fine; the shift it latches must
            // land after it.
            const uint32_t below = (v.acc - 0x80000) & 0xFFFFF; // distance past bit 19's rise
            quiet = std::min(quiet, (0x100000 - below + v.freq - 1) / v.freq + 1);
        }
    }
    return quiet;
}

// Prescaler ticks that cannot move the counter: frozen at 0, or holding at
// the sustain level. They only turn the divider.
bool CSID::envelopeIdle(const SidVoice& v) {
    return v.frozen || (v.state == kEnvDecaySustain && v.envelope == v.sustain);
}

void CSID::advanceIdleEnvelope(SidVoice& v, uint32_t cycles) {
    if (cycles < v.rateCountdown) {
        v.rateCountdown -= cycles;
        return;
    }
    const uint32_t period = v.rateTarget + 1u;
    const uint32_t after = cycles - v.rateCountdown; // cycles after the first tick
    const uint32_t ticks = 1 + after / period;
    v.rateCountdown = period - after % period;
    v.expCounter = v.state == kEnvAttack ? 0 : uint8_t((v.expCounter + ticks) % v.expPeriod);
}

// The noise register over a quiet run, at its end: the shifts that landed
// (only in a voice whose noise is not heard), two cycles after each bit-19
// rise, and the one still latched.
void CSID::advanceNoiseQuietly(SidVoice& v, uint32_t accStart, uint32_t cycles) {
    uint32_t pending = v.noisePending;
    if (pending) {
        if (pending <= cycles) {
            shiftNoise(v);
            pending = 0;
        } else {
            pending -= cycles;
        }
    }
    if (v.accKeep && v.freq) {
        // Bit 19 rises each time the accumulator passes $80000 modulo 2^20
        // (an add is below 2^16, so it cannot step over it). Rises are 16
        // cycles apart at least: only the last one can still be latched.
        const uint32_t past = (accStart - 0x80000) & 0xFFFFF; // since the last rise
        const uint32_t rises = uint32_t((past + uint64_t(cycles) * v.freq) >> 20);
        if (rises) {
            const uint32_t last = uint32_t(((uint64_t(rises) << 20) - past + v.freq - 1) / v.freq);
            uint32_t landed = rises;
            if (last + 2 > cycles) {
                --landed;
                pending = last + 2 - cycles;
            }
            if ((v.control & kCtrlNoise) || v.releaseShift) {
                for (uint32_t k = 0; k < landed; ++k)
                    shiftNoise(v);
            } else if (landed) {
                v.lfsr = lfsrAfterShifts(v.lfsr, landed);
                v.noiseOut = noiseOutput(v.lfsr);
            }
        }
    }
    v.noisePending = uint8_t(pending);
}

// Cycles from now on in which a lone pulse keeps its level: the comparator
// sees the accumulator before each add, so cycle n shows acc + (n-1)*freq.
// It flips where the accumulator reaches the threshold from below, or at
// the wrap from above (at the latest: a wrap may land above it again).
uint32_t CSID::pulseLevelCycles(const SidVoice& v) {
    const uint32_t threshold = v.pulseCompare << 12;
    if (!v.accKeep || !v.freq || threshold == 0) return UINT32_MAX; // one level for good
    const uint32_t distance = v.acc < threshold ? threshold - v.acc : 0x1000000 - v.acc;
    return (distance + v.freq - 1) / v.freq;
}

// A voice whose DAC output changes from cycle to cycle in a quiet run.
bool CSID::voiceVaries(int index) {
    const SidVoice& v = voices[index];
    int32_t scale, offset;
    const MixLane lane = voiceDac(v, index, scale, offset);
    const uint32_t bits = v.control >> 4;
    return lane != kNoLane && scale != 0 && bits != 0 && bits != 8;
}

void CSID::clockSpan(uint32_t cycles) {
    while (cycles) {
        // Runs that write the mix buffers end at their size.
        uint32_t varying = 0, heardPulses = 0;
        for (int i = 0; i < 3; ++i) {
            if (!voiceVaries(i)) continue;
            varying |= 1u << i;
            if ((voices[i].control >> 4) == 4) heardPulses |= 1u << i;
        }
        const uint32_t quiet =
            quietCycles(varying ? std::min(cycles, kQuietChunk) : cycles, heardPulses);
        if (quiet == 0) {
            exactCycle();
            --cycles;
        } else {
            quietRun(quiet);
            cycles -= quiet;
        }
    }
}

// One cycle with every event: sync, noise shifts, envelope steps.
void CSID::exactCycle() {
    const SidCombinedTables& tables = sidCombinedTables(chipModel);
    stepCycle = nextCycle;
    Lanes value = {}; // the cycle's two decimator inputs
    uint32_t rose[3];
    for (SidVoice& v : voices) {
        // The comparator sees the accumulator before this cycle's add.
        v.pulseHigh = (v.acc >> 12) >= v.pulseCompare ? 0xFFF : 0;
        v.accPrev = v.acc;
        v.acc = (v.acc + v.freq) & v.accKeep;
        rose[&v - voices] = v.acc & ~v.accPrev;
    }
    // A rising source MSB clears the synced voice; a voice cleared this
    // cycle passes no sync on.
    bool cleared[3];
    for (int i = 0; i < 3; ++i)
        cleared[i] = (voices[i].control & kCtrlSync) && (rose[(i + 2) % 3] & 0x800000);
    for (int i = 0; i < 3; ++i) {
        if (cleared[i] && !cleared[(i + 2) % 3]) {
            voices[i].acc = 0;
            rose[i] &= ~0x800000u;
        }
    }
    for (int i = 0; i < 3; ++i) {
        SidVoice& v = voices[i];
        if (v.noisePending && --v.noisePending == 0) shiftNoise(v);
        if (rose[i] & 0x80000) v.noisePending = 2;
        const uint32_t bits = v.control >> 4;
        v.wavePrev = v.wave;
        if (bits) {
            uint32_t w =
                toneWave(bits & 7, v.acc, voices[(i + 2) % 3].acc, v.control, v.pulseHigh, tables);
            if (bits & 8) w &= v.noiseOut;
            v.wave = uint16_t(w);
        }
        if (--v.rateCountdown == 0) stepEnvelope(v, i);
        int32_t scale, offset;
        const MixLane lane = voiceDac(v, i, scale, offset);
        if (lane != kNoLane) value[lane] += uint64_t(int64_t(int32_t(v.wave) * scale + offset));
    }
    integrateRun<MixFeed::constant>(1, value, 0);
    ++nextCycle;
}

namespace {
// Where a voice's DAC values go over a quiet run: scale * wave per cycle
// into `target`, stored over `base` (the lane's constant for the run) by
// the first voice on the lane and added by the others. Without a target
// only the oscillator moves.
struct DacOut {
    int32_t* target = nullptr;
    int32_t scale = 0;
    int32_t base = 0;
    bool store = false;
};

// The oscillator of a voice over a quiet run, with its DAC output per
// cycle. `Wave` builds the selector output from the accumulator after the
// add, the one before it (the pulse latch) and the ring source.
template <typename Wave>
void runOscillator(SidVoice& v, uint32_t cycles, const DacOut& out, uint32_t srcAcc,
                   uint32_t srcFreq, uint32_t srcKeep, Wave wave) {
    uint32_t acc = v.acc, prev = v.accPrev, before = prev, srcBefore = srcAcc;
    const uint32_t freq = v.freq, keep = v.accKeep;
    const auto run = [&](auto put) {
        for (uint32_t n = 0; n < cycles; ++n) {
            before = prev;
            prev = acc;
            acc = (acc + freq) & keep;
            srcBefore = srcAcc;
            srcAcc = (srcAcc + srcFreq) & srcKeep;
            put(n, int32_t(wave(acc, prev, srcAcc)) * out.scale);
        }
    };
    if (!out.target)
        run([](uint32_t, int32_t) {});
    else if (out.store)
        run([&](uint32_t n, int32_t x) { out.target[n] = out.base + x; });
    else
        run([&](uint32_t n, int32_t x) { out.target[n] += x; });
    v.acc = acc;
    v.accPrev = prev;
    // The last two selector outputs, for OSC3.
    v.wavePrev = uint16_t(cycles > 1 ? wave(prev, before, srcBefore) : v.wave);
    v.wave = uint16_t(wave(acc, prev, srcAcc));
    v.pulseHigh = (prev >> 12) >= v.pulseCompare ? 0xFFF : 0;
}

// All ones where accumulator bit 23 (the MSB) is set.
inline U32x4 msbMask(U32x4 acc) {
    return U32x4(I32x4(acc << 8) >> 31);
}

// wave * scale for four cycles: both below 2^15, so one 16-bit multiply-add
// per lane gives the product.
I32x4 dacProducts(U32x4 wave, int32_t scale) {
#if defined(__SSE2__)
    using I16x8 = short __attribute__((vector_size(16)));
    const I16x8 s = I16x8(I32x4{scale, scale, scale, scale}); // (scale, 0) per lane
    return __builtin_ia32_pmaddwd128(I16x8(wave), s);
#else
    return I32x4(wave) * scale;
#endif
}

// The same for the waveforms without tables, four cycles at a time.
// `Wave4` works on four accumulator sums (after and before the add, and the
// ring source's) at once, `wave` is its one-cycle form. The sums are not
// masked: bits 24 and up are carries that only a wave reading bits 23-12
// as a number has to clear.
template <typename Wave4, typename Wave>
void runOscillator4(SidVoice& v, uint32_t cycles, const DacOut& out, uint32_t srcAcc,
                    uint32_t srcFreq, uint32_t srcKeep, Wave4 wave4, Wave wave) {
    const uint32_t freq = v.freq, keep = v.accKeep;
    if (out.target) {
        // Sums wrap at 2^32, a multiple of 2^24, so their low 24 bits are
        // the accumulator. TEST (keep 0) holds it at 0 from the first add.
        const uint32_t add = freq & keep, srcAdd = srcFreq & srcKeep;
        U32x4 sum = U32x4{1, 2, 3, 4} * add + (v.acc & keep);
        U32x4 srcSum = U32x4{1, 2, 3, 4} * srcAdd + (srcAcc & srcKeep);
        const U32x4 step = U32x4{4, 4, 4, 4} * add, srcStep = U32x4{4, 4, 4, 4} * srcAdd;
        const I32x4 base = {out.base, out.base, out.base, out.base};
        int32_t* const target = out.target;
        const auto run = [&](auto store) {
            int32_t* const end = target + cycles;
#pragma GCC unroll 2
            for (int32_t* p = target; p < end; p += 4) {
                I32x4 t = base;
                if constexpr (!decltype(store)::value) std::memcpy(&t, p, sizeof t);
                t += dacProducts(wave4(sum, sum - add, srcSum), out.scale);
                std::memcpy(p, &t, sizeof t);
                sum += step;
                srcSum += srcStep;
            }
        };
        if (out.store)
            run(std::true_type{});
        else
            run(std::false_type{});
    }
    const uint32_t before = (v.acc + (cycles - 2) * freq) & keep;
    const uint32_t srcLast = (srcAcc + cycles * srcFreq) & srcKeep;
    const uint32_t srcBefore = (srcAcc + (cycles - 1) * srcFreq) & srcKeep;
    v.accPrev = (v.acc + (cycles - 1) * freq) & keep;
    v.acc = (v.acc + cycles * freq) & keep;
    v.wavePrev = uint16_t(cycles > 1 ? wave(v.accPrev, before, srcBefore) : v.wave);
    v.wave = uint16_t(wave(v.acc, v.accPrev, srcLast));
    v.pulseHigh = (v.accPrev >> 12) >= v.pulseCompare ? 0xFFF : 0;
}
} // namespace

// Cycles without events: the run's constant first (DC parts, held values,
// pulses that keep their level), then each heard voice's oscillator and
// DAC in its own loop, then the two decimators.
void CSID::quietRun(uint32_t cycles) {
    const SidCombinedTables& tables = sidCombinedTables(chipModel);
    Lanes constant = {};
    MixLane heard[3]; // the lane a voice writes per cycle, if any
    int32_t scales[3];
    for (int i = 0; i < 3; ++i) {
        SidVoice& v = voices[i];
        int32_t scale, offset;
        MixLane lane = voiceDac(v, i, scale, offset);
        scales[i] = scale;
        const uint32_t bits = v.control >> 4;
        if (bits == 0 || bits == 8) {
            // A held value or a noise output that does not change.
            if (bits == 8) v.wave = uint16_t(v.noiseOut);
            if (lane != kNoLane) constant[lane] += uint64_t(int64_t(v.wave) * scale + offset);
            lane = kNoLane;
        } else if (lane != kNoLane) {
            // The DAC's constant part goes in once per cycle with the
            // constant; with the envelope at 0 it is all there is.
            constant[lane] += uint64_t(int64_t(offset));
            if (scale == 0) {
                lane = kNoLane;
            } else if (bits == 4 && cycles <= pulseLevelCycles(v)) {
                // A pulse that does not flip in the run: one level throughout.
                const uint32_t level = (v.acc >> 12) >= v.pulseCompare ? 0xFFF : 0;
                constant[lane] += uint64_t(int64_t(level) * scale);
                lane = kNoLane;
            }
        }
        heard[i] = lane;
    }
    uint32_t startAcc[3], srcStart[3];
    for (int i = 0; i < 3; ++i)
        srcStart[i] = voices[(i + 2) % 3].acc;
    uint32_t bufferedLanes = 0;
    for (int i = 0; i < 3; ++i) {
        SidVoice& v = voices[i];
        const SidVoice& src = voices[(i + 2) % 3];
        startAcc[i] = v.acc;
        const uint32_t bits = v.control >> 4;
        const uint8_t control = v.control;
        const uint32_t pw = v.pulseCompare;
        if (bits == 0 || bits == 8) {
            // Only the accumulator moves.
            v.accPrev = (v.acc + (cycles - 1) * v.freq) & v.accKeep;
            v.acc = (v.acc + cycles * v.freq) & v.accKeep;
            v.wavePrev = v.wave;
            v.pulseHigh = (v.accPrev >> 12) >= pw ? 0xFFF : 0;
            continue;
        }
        DacOut out;
        if (const MixLane lane = heard[i]; lane != kNoLane) {
            out = {mixBuffer(lane), scales[i], int32_t(int64_t(constant[lane])),
                   !((bufferedLanes >> lane) & 1)};
            bufferedLanes |= 1u << lane;
        }
        const uint32_t s0 = srcStart[i], sf = src.freq, sk = src.accKeep;
        switch (bits) {
        case 1:
            if (control & kCtrlRing)
                runOscillator4(
                    v, cycles, out, s0, sf, sk,
                    [](U32x4 acc, U32x4, U32x4 s) {
                        return ((acc ^ msbMask(acc ^ ~s)) >> 11) &
                               0xFFE; // the MSB XOR NOT the source's
                    },
                    [](uint32_t acc, uint32_t, uint32_t s) {
                        return triangleOf(acc, s, kCtrlRing);
                    });
            else
                runOscillator4(
                    v, cycles, out, 0, 0, 0,
                    [](U32x4 acc, U32x4, U32x4) { return ((acc ^ msbMask(acc)) >> 11) & 0xFFE; },
                    [](uint32_t acc, uint32_t, uint32_t) {
                        return ((acc ^ (0u - (acc >> 23))) >> 11) & 0xFFE;
                    });
            break;
        case 2:
            runOscillator4(
                v, cycles, out, 0, 0, 0,
                [](U32x4 acc, U32x4, U32x4) { return (acc >> 12) & 0xFFF; },
                [](uint32_t acc, uint32_t, uint32_t) { return acc >> 12; });
            break;
        case 4:
            runOscillator4(
                v, cycles, out, 0, 0, 0,
                [pw](U32x4, U32x4 prev, U32x4) {
                    // A vector compare gives -1 for true.
                    return U32x4(((prev & kAccMask) >> 12) >= pw) & 0xFFF;
                },
                [pw](uint32_t, uint32_t prev, uint32_t) {
                    return (prev >> 12) >= pw ? 0xFFFu : 0u;
                });
            break;
        default: {
            const uint32_t noise = (bits & 8) ? v.noiseOut : 0xFFF;
            runOscillator(
                v, cycles, out, s0, sf, sk,
                [&tables, control, pw, bits, noise](uint32_t acc, uint32_t prev, uint32_t s) {
                    const uint32_t pulse = (prev >> 12) >= pw ? 0xFFF : 0;
                    return toneWave(bits & 7, acc, s, control, pulse, tables) & noise;
                });
        }
        }
    }
    for (int i = 0; i < 3; ++i) {
        SidVoice& v = voices[i];
        if (envelopeIdle(v))
            advanceIdleEnvelope(v, cycles);
        else
            v.rateCountdown -= cycles;
        advanceNoiseQuietly(v, startAcc[i], cycles);
    }
    integrateQuietRun(cycles, constant, bufferedLanes);
    nextCycle += cycles;
}
// The branch counter over `inputs` inputs: each output falls where the
// counter, down by 14 per input, goes below 14; `emit(k, branch)` makes it
// after the k-th input. The counter then moves on by 39.
template <typename Emit> void CSID::stepBranches(uint32_t inputs, Emit emit) {
    for (uint32_t k = 0;;) {
        const uint32_t untilOutput = firPhase / kUpFactor; // inputs up to the next output
        if (k + untilOutput > inputs) {
            firPhase -= (inputs - k) * kUpFactor;
            return;
        }
        k += untilOutput;
        firPhase -= untilOutput * kUpFactor;
        emit(k, firPhase);
        firPhase += kDownFactor;
    }
}

// The polyphase FIR over a run's board samples: `heard` has room for the
// window from before the run (oldest first) ahead of them, so that every
// output's window is one contiguous stretch. The ring is left as the
// samples going in one by one leave it.
template <bool kWatch> void CSID::resampleRun(float* heard, uint32_t samples) {
    std::copy_n(firHistory + firPos, kFirTaps, heard);
    const float* run = heard + kFirTaps;
    if constexpr (kWatch) {
        for (uint32_t j = 0; j < samples; ++j) {
            const uint32_t bits = std::bit_cast<uint32_t>(run[j]);
            if (firRepeats && bits == firRepeatedBits) {
                firRepeats += firRepeats < kFirTaps;
            } else {
                firRepeats = 1;
                firRepeatedBits = bits;
                steadyOutKnown = 0;
            }
        }
    }
    stepBranches(samples, [&](uint32_t inputs, uint32_t branch) {
        pushSample(firOutput(run + inputs - kFirTaps, branch));
    });
    // The last inputs (up to a window) in their ring places, both copies.
    const uint32_t kept = std::min(samples, kFirTaps);
    const uint32_t from = (firPos + samples - kept) % kFirTaps;
    const uint32_t before = std::min(kept, kFirTaps - from); // up to the ring's end
    const float* last = run + samples - kept;
    for (const uint32_t copy : {0u, kFirTaps}) {
        std::copy_n(last, before, firHistory + copy + from);
        std::copy_n(last + before, kept - before, firHistory + copy);
    }
    firPos = (firPos + samples) % kFirTaps;
}

// A steady stretch: the decimators' input has been constant long enough
// that every comb output is the input times the gain, and the analog
// stages sit at their fixed point for it. Only the integrators and combs
// move (in closed form), and the resampler emits its cached outputs.
void CSID::steadyRun(uint32_t cycles, Lanes constant) {
    const uint32_t total = cicPhase + cycles;
    const uint32_t samples = total / kCicFactor;
    cicPhase = total % kCicFactor;
    advanceSteadyLane(kDirectLane, cycles, samples, constant[kDirectLane]);
    advanceSteadyLane(kFilterLane, cycles, samples, constant[kFilterLane]);
    resampleSteady(samples);
}

// `inputs` copies of the window's one value: the window's contents stay,
// each output falls where the branch counter puts it.
void CSID::resampleSteady(uint32_t inputs) {
    firPos = (firPos + inputs) % kFirTaps;
    stepBranches(inputs, [&](uint32_t, uint32_t branch) {
        if (!(steadyOutKnown & (1u << branch))) {
            steadyOut[branch] = firOutput(firHistory + firPos, branch);
            steadyOutKnown |= 1u << branch;
        }
        pushSample(steadyOut[branch]);
    });
}

void CSID::forgetSteadyState() {
    steadyCycles[kDirectLane] = steadyCycles[kFilterLane] = 0;
    analogSettled = false;
    firRepeats = 0;
    steadyOutKnown = 0;
}

// The resampler's output of branch `phase` for the window of 72 inputs
// from `w` (oldest first).
int16_t CSID::firOutput(const float* w, uint32_t phase) {
    const float* h =
        static_cast<const float*>(__builtin_assume_aligned(sidResamplerPhase(phase), 16));
    using Quad = float __attribute__((vector_size(16)));
    Quad a = {};
#pragma GCC unroll 18
    for (uint32_t i = 0; i < kFirTaps; i += 4) {
        Quad x, c;
        std::memcpy(&x, w + i, sizeof x);
        std::memcpy(&c, h + i, sizeof c);
        a += x * c;
    }
    float v = ((a[0] + a[1]) + (a[2] + a[3])) * kOutputScale;
    v = std::clamp(v, -32768.0f, 32767.0f);
#if defined(__SSE__)
    // lrint's rounding (the current mode, to nearest even) without the
    // library call: the instruction lrint stands for.
    return int16_t(__builtin_ia32_cvtss2si(Quad{v, 0, 0, 0}));
#else
    return int16_t(std::lrint(v));
#endif
}

void CSID::pushSample(int16_t sample) {
    if (outCount == kOutCapacity) discardSamplesBeyond(kOutCapacity / 2);
    out[outCount++] = sample;
}

void CSID::discardSamplesBeyond(uint32_t keep) {
    if (outCount <= keep) return;
    std::memmove(out, out + (outCount - keep), keep * sizeof out[0]);
    outCount = keep;
}

void CSID::takeSamples(int16_t* samples, uint32_t count) {
    const uint32_t n = std::min(count, outCount);
    std::memcpy(samples, out, n * sizeof out[0]);
    if (n) lastSample = out[n - 1];
    for (uint32_t i = n; i < count; ++i)
        samples[i] = lastSample;
    std::memmove(out, out + n, (outCount - n) * sizeof out[0]);
    outCount -= n;
}

void CSID::stateFields(StateArchive& ar) {
    ar.bounded(chipModel, SidModel::mos8580);
    for (SidVoice& v : voices) {
        ar(v.freq);
        ar.bounded(v.pulseWidth, 0xFFFu);
        ar(v.control);
        ar.bounded(v.attack, uint8_t(15));
        ar.bounded(v.decay, uint8_t(15));
        ar(v.sustain);
        ar.bounded(v.release, uint8_t(15));
        ar.bounded(v.acc, kAccMask);
        ar.bounded(v.accPrev, kAccMask);
        ar(v.accKeep);
        ar(v.pulseCompare);
        ar(v.pulseHigh);
        ar.bounded(v.lfsr, kLfsrMask);
        ar(v.noiseOut);
        ar.bounded(v.noisePending, uint8_t(2));
        ar(v.releaseShift);
        ar(v.testSince);
        ar(v.wave);
        ar(v.wavePrev);
        ar(v.floatingSince);
        ar.bounded(v.rateCountdown, kRateCounterStates + 1);
        ar.bounded(v.rateTarget, uint16_t(kRateCounterStates - 1));
        ar(v.envelope);
        ar.bounded(v.state, kEnvRelease);
        ar.bounded(v.expCounter, uint8_t(30));
        ar.bounded(v.expPeriod, uint8_t(30));
        ar(v.frozen);
        if (ar.loading() && (v.rateCountdown == 0 || v.expPeriod == 0))
            ar.fail("a value out of range");
        if (ar.loading()) { // derived from the control byte and the pulse width
            v.accKeep = (v.control & kCtrlTest) ? 0 : kAccMask;
            v.pulseCompare = (v.control & kCtrlTest) ? 0 : v.pulseWidth;
        }
    }
    ar(sidRegisters);
    ar(busValue);
    ar(busStamp);
    ar.bounded(cutoff, uint16_t(0x7FF));
    ar(resFilt);
    ar(modeVol);
    ar(env3Before);
    ar(env3ChangedAt);
    ar(bp);
    ar(lp);
    ar(nextCycle);
    ar(integrator);
    ar(comb);
    ar.bounded(cicPhase, 7u);
    ar(boardLp);
    ar(boardHpIn);
    ar(boardHpOut);
    ar(firHistory);
    ar.bounded(firPos, kFirTaps - 1);
    ar.bounded(firPhase, kUpFactor + kDownFactor - 1);
    ar.bounded(outCount, kOutCapacity);
    ar(out);
    ar(lastSample);
    if (ar.loading() && firPhase < kUpFactor) ar.fail("a value out of range");
    if (ar.loading()) {
        setModel(chipModel); // DAC constants, routing, filter coefficients
        forgetSteadyState();
    }
}
