#include "sound/sid.h"

#include <array>
#include <cstddef>

namespace {
constexpr uint32_t kEnvelopeMax = 0xFFFFFF;
constexpr uint32_t kPhaseMask = 0xFFFFFF;
constexpr uint32_t kPhaseCarry = 0x1000000;
constexpr uint16_t kZeroLine = 0x8000;

// Envelope step per output sample for each 4-bit attack/decay/release setting.
constexpr uint32_t envelopeRates[16] = {160199, 45056, 22885, 15176, 9676, 6553, 5399, 4606,
                                        3678,   1475,  737,   461,   369,  123,  73,   46};

// The exponential decay: the lower the envelope, the more the step is cut.
constexpr std::array<uint8_t, 256> envelopeShift = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = i < 8 ? 5 : i < 16 ? 4 : i < 28 ? 3 : i < 56 ? 2 : i < 96 ? 1 : 0;
    return t;
}();

// DC offset of the master volume: the step between volumes is what makes
// volume-register sample playback audible.
constexpr std::array<int16_t, 16> volumeDc = [] {
    std::array<int16_t, 16> t{};
    for (int v = 0; v < 16; ++v)
        t[v] = int16_t(4369 * v - 32768);
    return t;
}();

// Combined waveforms: runs of the upper phase byte with the byte the chip
// outputs there; everything not listed is 0.
struct WaveRun {
    uint8_t first, last, value;
};

constexpr WaveRun sawTriRuns[] = {
    {63, 63, 0x08},   {126, 126, 0x18}, {127, 127, 0x3C}, {191, 191, 0x1C},
    {236, 236, 0x80}, {238, 239, 0x80}, {240, 246, 0xC0}, {247, 247, 0xE0},
    {248, 251, 0xF0}, {252, 253, 0xF8}, {254, 254, 0xFC}, {255, 255, 0xFE},
};
constexpr WaveRun pulseTriRuns[] = {
    {128, 128, 0xFF}, {129, 129, 0xFC}, {130, 130, 0xF8}, {131, 131, 0xF0}, {132, 132, 0xF4},
    {133, 134, 0xF0}, {135, 135, 0xE0}, {136, 136, 0xEC}, {137, 138, 0xE0}, {139, 139, 0xC0},
    {140, 140, 0xE0}, {141, 143, 0xC0}, {144, 144, 0xDC}, {145, 149, 0xC0}, {150, 151, 0x80},
    {152, 152, 0xC0}, {153, 157, 0x80}, {160, 160, 0xBE}, {161, 161, 0xA0}, {162, 166, 0x80},
    {168, 169, 0x80}, {176, 176, 0x80}, {192, 192, 0x7E}, {193, 193, 0x70}, {194, 194, 0x60},
    {196, 196, 0x40},
};
constexpr WaveRun pulseSawRuns[] = {
    {175, 175, 0x80}, {182, 183, 0x80}, {185, 189, 0x80}, {190, 190, 0xB0}, {191, 191, 0xBE},
    {199, 199, 0x80}, {203, 206, 0x80}, {207, 207, 0xC0}, {209, 214, 0x80}, {215, 215, 0xC0},
    {216, 217, 0x80}, {218, 222, 0xC0}, {223, 223, 0xDC}, {224, 226, 0x80}, {227, 234, 0xC0},
    {235, 238, 0xE0}, {239, 239, 0xEC}, {240, 240, 0xC0}, {241, 244, 0xE0}, {245, 246, 0xF0},
    {247, 247, 0xF4}, {248, 249, 0xF0}, {250, 252, 0xF8}, {253, 253, 0xFC}, {254, 254, 0xFE},
    {255, 255, 0xFF},
};
constexpr WaveRun pulseSawTriRuns[] = {
    {238, 245, 0x80}, {246, 249, 0xC0}, {250, 252, 0xE0},
    {253, 253, 0xF0}, {254, 254, 0xF8}, {255, 255, 0xFC},
};

using WaveTable = std::array<uint16_t, 256>;

template <std::size_t N> constexpr WaveTable expandRuns(const WaveRun (&runs)[N]) {
    WaveTable t{};
    for (const WaveRun& r : runs)
        for (int i = r.first; i <= r.last; ++i)
            t[i] = uint16_t(r.value * 0x0101);
    return t;
}

// For waveforms 3, 5, 6, 7: saw+tri, pulse+tri, pulse+saw, all three.
enum { kSawTri, kPulseTri, kPulseSaw, kPulseSawTri };
constexpr WaveTable combinedWaveTables[4] = {expandRuns(sawTriRuns), expandRuns(pulseTriRuns),
                                             expandRuns(pulseSawRuns), expandRuns(pulseSawTriRuns)};

uint16_t triangleTable[8192]; // built by reset

// 985 250 Hz over 44 100 samples per second; the reciprocal is the
// single-precision one, the product double.
constexpr double kSampleStep = double(1.0f / 44100.0f);
constexpr double kSidClock = 985250.0;
} // namespace

void CSID::reset() {
    for (SidVoice& v : voices) {
        v = SidVoice{};
        // The chip's reset clears its registers, and an envelope setting of 0
        // is the fastest rate, not a frozen envelope: a voice gated before
        // its ATTACK/DECAY or SUSTAIN/RELEASE byte is written still sounds
        // and still dies away.
        v.attackRate = v.decayRate = v.releaseRate = envelopeRates[0];
    }
    for (int i = 0; i < 3; ++i) {
        voices[i].modulator = &voices[(i + 2) % 3];
        voices[i].syncTarget = &voices[(i + 1) % 3];
    }
    for (int i = 0; i < 4096; ++i) {
        const uint16_t t = uint16_t((i >> 8) | (i << 4));
        triangleTable[i] = t;
        triangleTable[8191 - i] = t;
    }
}

uint8_t CSID::nextRandomByte() {
    noiseSeed = noiseSeed * 1103515245u + 12345u;
    return uint8_t(noiseSeed >> 16);
}

void CSID::recomputeIncrement(SidVoice& v) {
    v.phaseIncrement = uint32_t(double(v.frequency) * kSidClock * kSampleStep);
}

void CSID::writeControl(SidVoice& v, uint8_t value) {
    v.waveform = value >> 4;
    v.modulator->syncNext = value & 2; // our SYNC bit lives in the voice that drives us
    v.ringMod = value & 4;
    v.testBit = value & 8;
    if (v.testBit) v.phase = 0;
    const uint8_t gate = value & 1;
    if (gate != v.gate) {
        // The envelope carries on from its present level in either direction.
        if (gate)
            v.envelopeState = kEnvAttack;
        else if (v.envelopeState != kEnvIdle)
            v.envelopeState = kEnvRelease;
        v.gate = gate;
    }
}

void CSID::writeRegister(uint16_t reg, uint8_t value) {
    reg &= 0x1F;
    sidRegisters[reg] = value;
    if (reg == 24) {
        volume = value & 15; // filter modes and voice 3 off have no effect
        return;
    }
    if (reg > 20) return;
    SidVoice& v = voices[reg / 7];
    switch (reg % 7) {
    case 0:
        v.frequency = uint16_t((v.frequency & 0xFF00) | value);
        recomputeIncrement(v);
        break;
    case 1:
        v.frequency = uint16_t((value << 8) | (v.frequency & 0x00FF));
        recomputeIncrement(v);
        break;
    case 2: v.pulseWidth = uint16_t((v.pulseWidth & 0x0F00) | value); break;
    case 3: v.pulseWidth = uint16_t(((value & 0x0F) << 8) | (v.pulseWidth & 0x00FF)); break;
    case 4: writeControl(v, value); break;
    case 5:
        v.attackRate = envelopeRates[value >> 4];
        v.decayRate = envelopeRates[value & 15];
        break;
    case 6:
        v.sustainLevel = uint32_t(value >> 4) * 0x111111;
        v.releaseRate = envelopeRates[value & 15];
        break;
    }
}

uint8_t CSID::readRegister(uint16_t reg) {
    reg &= 0x1F;
    if (reg == 27) return nextRandomByte(); // OSC3
    return sidRegisters[reg];
}

void CSID::stepEnvelope(SidVoice& v) {
    switch (v.envelopeState) {
    case kEnvAttack:
        v.envelope += v.attackRate;
        if (v.envelope >= kEnvelopeMax) {
            v.envelope = kEnvelopeMax;
            v.envelopeState = kEnvDecay;
        }
        break;
    case kEnvDecay: {
        // A sustain level above the envelope pulls it up at once.
        if (v.envelope <= v.sustainLevel || v.envelope > kEnvelopeMax) {
            v.envelope = v.sustainLevel;
            break;
        }
        const uint32_t step = v.decayRate >> envelopeShift[v.envelope >> 16];
        if (step >= v.envelope || v.envelope - step <= v.sustainLevel)
            v.envelope = v.sustainLevel;
        else
            v.envelope -= step;
        break;
    }
    case kEnvRelease: {
        const uint32_t step = v.releaseRate >> envelopeShift[v.envelope >> 16];
        if (step > v.envelope) {
            v.envelope = 0;
            v.envelopeState = kEnvIdle;
        } else {
            v.envelope -= step;
        }
        break;
    }
    default: break;
    }
}

uint16_t CSID::waveOutput(SidVoice& v) {
    const bool pulseHigh = v.phase > (uint32_t(v.pulseWidth) << 12);
    switch (v.waveform) {
    case 0: return kZeroLine;
    case 1: {
        uint32_t index = v.phase;
        if (v.ringMod) index ^= v.modulator->phase & 0x800000;
        return triangleTable[index >> 11];
    }
    case 2: return uint16_t(v.phase >> 8);
    case 3: return combinedWaveTables[kSawTri][v.phase >> 16];
    case 4: return pulseHigh ? 0xFFFF : 0;
    case 5: return pulseHigh ? combinedWaveTables[kPulseTri][v.phase >> 16] : 0;
    case 6: return pulseHigh ? combinedWaveTables[kPulseSaw][v.phase >> 16] : 0;
    case 7: return pulseHigh ? combinedWaveTables[kPulseSawTri][v.phase >> 16] : 0;
    default: // noise bit set: a new random byte each time bit 20 is crossed
        if (v.phase >= 0x100000) {
            v.noiseOutput = uint16_t(nextRandomByte() << 8);
            v.phase &= 0xFFFFF;
        }
        return v.noiseOutput;
    }
}

void CSID::generate(int16_t* samples, uint32_t byteCount) {
    const uint32_t n = byteCount / 2;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t vol = volumeByLine[(uint64_t(i) * kSidLines) / n] & 15;
        int32_t mix = int32_t(volumeDc[vol]) * 256;
        for (SidVoice& v : voices) {
            stepEnvelope(v);
            const uint32_t amp = (v.envelope * vol) >> 20;
            if (!v.testBit) v.phase += v.phaseIncrement;
            if (v.syncNext && v.phase >= kPhaseCarry) v.syncTarget->phase = 0;
            v.phase &= kPhaseMask;
            if (amp == 0) continue; // silent: not even the noise advances
            mix += (int32_t(waveOutput(v)) - 32768) * int32_t(amp);
        }
        samples[i] = int16_t(mix >> 10);
    }
}
