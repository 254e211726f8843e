// The SID's voices: registers, waveforms, envelope, sync, noise and the
// per-line master volume, checked on the samples a frame produces.
#include "sound/sid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kFrameSamples = 882;
constexpr int16_t kSilentFull = 8191;  // no voice, volume 15
constexpr int16_t kSilentZero = -8192; // no voice, volume 0
constexpr uint32_t kFullEnvelope = 0xFFFFFF;
constexpr int32_t kFullAmp = 239; // (0xFFFFFF * 15) >> 20

class Sid : public ::testing::Test {
  protected:
    CSID chip; // a fresh chip per test; the global one belongs to the machine

    void setVolumeAllLines(uint8_t v) {
        std::memset(chip.volumeByLine, v, sizeof chip.volumeByLine);
    }

    std::vector<int16_t> render(uint32_t samples) {
        std::vector<int16_t> out(samples);
        chip.generate(out.data(), samples * 2);
        return out;
    }

    // Voice held at full envelope (sustain 15), frequency 0 so the phase
    // stays wherever the test puts it.
    SidVoice& heldVoice(int index, uint8_t control) {
        const uint16_t base = uint16_t(index * 7);
        chip.writeRegister(base + 6, 0xF0);
        chip.writeRegister(base + 4, control);
        SidVoice& v = chip.voices[index];
        v.envelope = kFullEnvelope;
        v.envelopeState = kEnvDecay;
        return v;
    }
};
} // namespace

TEST_F(Sid, SilentVoicesGiveTheVolumeDcStep) {
    const struct {
        uint8_t volume;
        int16_t sample;
    } cases[] = {{0, kSilentZero}, {1, -7100}, {8, 546}, {15, kSilentFull}};
    for (const auto& c : cases) {
        setVolumeAllLines(c.volume);
        for (int16_t s : render(kFrameSamples))
            ASSERT_EQ(s, c.sample) << "volume " << int(c.volume);
    }
}

TEST_F(Sid, VolumeFollowsTheRasterLineOfEachSample) {
    for (int line = 0; line < kSidLines; ++line)
        chip.volumeByLine[line] = (line & 1) ? 0x00 : 0x0F;
    const std::vector<int16_t> s = render(kFrameSamples);
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        const uint32_t line = i * kSidLines / kFrameSamples;
        ASSERT_EQ(s[i], (line & 1) ? kSilentZero : kSilentFull) << "sample " << i;
    }
}

TEST_F(Sid, FrequencyBytesEachRecomputeTheIncrement) {
    chip.writeRegister(0, 0xD6);
    EXPECT_EQ(chip.voices[0].frequency, 0x00D6);
    const uint32_t lowOnly = chip.voices[0].phaseIncrement;
    EXPECT_GT(lowOnly, 0u);
    chip.writeRegister(1, 0x1C);
    EXPECT_EQ(chip.voices[0].frequency, 7382);
    EXPECT_EQ(chip.voices[0].phaseIncrement, 164923u);
    chip.writeRegister(1, 0x00); // the high byte alone keeps the low one
    EXPECT_EQ(chip.voices[0].frequency, 0x00D6);
    EXPECT_EQ(chip.voices[0].phaseIncrement, lowOnly);
    chip.writeRegister(7 + 1, 0x1C); // voice 2 has its own registers
    EXPECT_EQ(chip.voices[1].frequency, 0x1C00);
    EXPECT_EQ(chip.voices[0].frequency, 0x00D6);
}

TEST_F(Sid, TestBitHoldsPhaseZeroAndPulseLow) {
    setVolumeAllLines(15);
    chip.writeRegister(0, 0xFF);
    chip.writeRegister(1, 0x40);
    SidVoice& v = heldVoice(0, 0x48); // pulse + TEST
    for (int16_t s : render(kFrameSamples))
        ASSERT_EQ(s, (32767 * 256 - 32768 * kFullAmp) >> 10);
    EXPECT_EQ(v.phase, 0u);
}

TEST_F(Sid, PulseWidthComparesAgainstThePhase) {
    const struct {
        uint16_t width;
        uint32_t phase;
        bool high;
    } cases[] = {
        {0x000, 0x000000, false},
        {0x000, 0x000001, true},
        {0xFFF, 0xFFF000, false},
        {0xFFF, 0xFFF001, true},
    };
    setVolumeAllLines(15);
    for (const auto& c : cases) {
        chip.writeRegister(2, uint8_t(c.width));
        chip.writeRegister(3, uint8_t(c.width >> 8));
        SidVoice& v = heldVoice(0, 0x40);
        v.phase = c.phase;
        const int16_t s = render(1)[0];
        EXPECT_EQ(s > kSilentFull, c.high) << std::hex << c.width << " at " << c.phase;
    }
}

TEST_F(Sid, WaveformsAndCombinedTablesAtAHeldPhase) {
    const struct {
        uint8_t control;
        uint16_t width;
        uint32_t phase, modulatorPhase;
        uint16_t wave;
    } cases[] = {
        {0x20, 0x000, 0x123456, 0, 0x1234},        // sawtooth: the phase's top 16 bits
        {0x10, 0x000, 0x400000, 0, 0x8008},        // triangle, rising half
        {0x10, 0x000, 0xC00000, 0, 0x7FF7},        // triangle, falling half
        {0x14, 0x000, 0x400000, 0x800000, 0x7FF7}, // ring: the modulator's top bit flips it
        {0x30, 0x000, 0x7F0000, 0, 0x3C3C},        // sawtooth + triangle
        {0x50, 0x000, 0xA00000, 0, 0xBEBE},        // pulse + triangle
        {0x50, 0xFFF, 0xA00000, 0, 0x0000},        // ... with the pulse low
        {0x60, 0x000, 0xDF0000, 0, 0xDCDC},        // pulse + sawtooth
        {0x74, 0x000, 0xFD0000, 0x800000, 0xF0F0}, // all three; ring has no effect
    };
    setVolumeAllLines(15);
    for (const auto& c : cases) {
        chip.reset();
        chip.writeRegister(2, uint8_t(c.width));
        chip.writeRegister(3, uint8_t(c.width >> 8));
        SidVoice& v = heldVoice(0, c.control);
        v.phase = c.phase;
        chip.voices[2].phase = c.modulatorPhase; // voice 0's modulator, itself silent
        const int16_t expected =
            int16_t((32767 * 256 + (int32_t(c.wave) - 32768) * kFullAmp) >> 10);
        EXPECT_EQ(render(1)[0], expected) << std::hex << "control " << int(c.control);
    }
}

TEST_F(Sid, GateOnDuringReleaseRestartsAttackFromThePresentLevel) {
    setVolumeAllLines(15);
    chip.writeRegister(5, 0x09); // attack 0, decay 9
    chip.writeRegister(6, 0xF9); // sustain 15, release 9
    chip.writeRegister(4, 0x21);
    render(kFrameSamples); // attack reaches the top and holds
    SidVoice& v = chip.voices[0];
    ASSERT_EQ(v.envelope, kFullEnvelope);
    chip.writeRegister(4, 0x20);
    EXPECT_EQ(v.envelopeState, kEnvRelease);
    render(kFrameSamples);
    const uint32_t level = v.envelope;
    ASSERT_GT(level, 0u);
    ASSERT_LT(level, kFullEnvelope);
    chip.writeRegister(4, 0x21);
    EXPECT_EQ(v.envelopeState, kEnvAttack);
    EXPECT_EQ(v.envelope, level);
    render(1);
    EXPECT_EQ(v.envelope, level + v.attackRate);
}

TEST_F(Sid, UnwrittenEnvelopeRegistersActAsSettingZero) {
    setVolumeAllLines(15);
    chip.writeRegister(4, 0x11); // only the gate: ATTACK/DECAY and SUSTAIN/RELEASE never written
    SidVoice& v = chip.voices[0];
    render(50);
    EXPECT_EQ(v.envelope, 50u * 160199u); // the 2 ms attack
    chip.writeRegister(4, 0x10);
    render(kFrameSamples);
    EXPECT_EQ(v.envelopeState, kEnvIdle); // released, not held forever
    EXPECT_EQ(v.envelope, 0u);
}

TEST_F(Sid, SyncBitTiesEachVoiceToItsPredecessor) {
    const struct { int synced, driver, other; } cases[] = {{1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
    for (const auto& c : cases) {
        chip.reset();
        chip.writeRegister(uint16_t(c.synced * 7 + 4), 0x02); // SYNC
        EXPECT_TRUE(chip.voices[c.driver].syncNext);
        chip.writeRegister(uint16_t(c.driver * 7 + 1), 0x10); // the driver runs
        chip.voices[c.driver].phase = 0xFFFFFF;
        chip.voices[c.synced].phase = 0x400000;
        chip.voices[c.other].phase = 0x400000;
        render(1); // the driver overflows
        EXPECT_EQ(chip.voices[c.synced].phase, 0u) << "voice " << c.synced;
        EXPECT_EQ(chip.voices[c.other].phase, 0x400000u) << "voice " << c.other;
    }
}

TEST_F(Sid, Osc3ReadsStepTheRandomGeneratorAndOtherRegistersReadBack) {
    chip.noiseSeed = 1;
    uint32_t seed = 1;
    for (int i = 0; i < 2; ++i) {
        seed = seed * 1103515245u + 12345u;
        EXPECT_EQ(chip.readRegister(27), uint8_t(seed >> 16));
    }
    chip.writeRegister(28, 0x5A);
    EXPECT_EQ(chip.readRegister(28), 0x5A);
    EXPECT_EQ(chip.readRegister(0x19), 0x00); // paddle: never written
}

TEST_F(Sid, SilentVoiceDoesNotAdvanceItsNoise) {
    chip.writeRegister(1, 0xFF);
    SidVoice& v = heldVoice(0, 0x80); // noise at full envelope
    chip.noiseSeed = 7;
    setVolumeAllLines(0); // amplitude 0 through the volume
    render(kFrameSamples);
    EXPECT_EQ(chip.noiseSeed, 7u);
    setVolumeAllLines(15);
    v.envelope = 0; // amplitude 0 through the envelope
    v.envelopeState = kEnvIdle;
    render(kFrameSamples);
    EXPECT_EQ(chip.noiseSeed, 7u);
    v.envelope = kFullEnvelope; // audible: the noise runs
    render(kFrameSamples);
    EXPECT_NE(chip.noiseSeed, 7u);
}

TEST_F(Sid, TriangleToneHasTheRegisterFrequency) {
    const uint16_t reg = 7493; // 440 Hz at 985 250 Hz over a 2^24 accumulator
    const double expectedHz = reg * 985250.0 / 16777216.0;
    setVolumeAllLines(15);
    chip.writeRegister(0, uint8_t(reg));
    chip.writeRegister(1, uint8_t(reg >> 8));
    chip.writeRegister(5, 0x00);
    chip.writeRegister(6, 0xF0);
    chip.writeRegister(4, 0x11); // triangle, gate
    const uint32_t settle = 2000, count = 44100;
    const std::vector<int16_t> s = render(settle + count);
    int rising = 0;
    for (uint32_t i = settle + 1; i < settle + count; ++i)
        if (s[i - 1] < kSilentFull && s[i] >= kSilentFull) ++rising;
    EXPECT_NEAR(rising, expectedHz, 1.5);
}
