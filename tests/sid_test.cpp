// The clocked SID as software sees it: OSC3 and ENV3 read at exact cycles,
// the noise register, the envelope's prescaler and divider, the data-bus
// latch, and the analog output through the filter and the resampler.
#include "sound/sid.h"

#include "core/machine.h"
#include "core/savestate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr double kOutputRate = 985248.0 * 882 / 19656; // samples per machine second

std::vector<uint8_t> savedState(CSID& c) {
    std::vector<uint8_t> bytes;
    StateArchive ar(bytes);
    c.stateFields(ar);
    return bytes;
}

class Sid : public ::testing::Test {
  protected:
    std::unique_ptr<CSID> chip = std::make_unique<CSID>(); // the global one belongs to the machine
    uint64_t now = 100;

    void write(uint8_t reg, uint8_t value) { chip->writeRegister(reg, value, now); }
    uint8_t read(uint8_t reg) { return chip->readRegister(reg, now); }

    // Voice 3 at FREQ, held by TEST for a while, then released with `control`
    // in cycle W; returns W.
    uint64_t releaseVoice3(uint16_t freq, uint8_t control) {
        write(0x0E, uint8_t(freq));
        write(0x0F, uint8_t(freq >> 8));
        write(0x12, kCtrlTest);
        now += 50;
        write(0x12, control);
        return now;
    }

    // Output samples for `cycles` machine cycles from now on.
    // Output samples for `cycles` machine cycles from now on, taken a frame
    // at a time as the sound output does.
    std::vector<int16_t> render(uint64_t cycles) {
        std::vector<int16_t> s;
        for (uint64_t end = now + cycles; now < end;) {
            now = std::min<uint64_t>(end, now + 19656);
            chip->clockTo(now - 1);
            const size_t have = s.size();
            s.resize(have + chip->samplesReady());
            chip->takeSamples(s.data() + have, uint32_t(s.size() - have));
        }
        return s;
    }
};

// Amplitude (Hann-windowed Goertzel) of frequency hz in the samples.
double amplitude(const std::vector<int16_t>& s, double hz) {
    const double w = 2 * M_PI * hz / kOutputRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        const double s0 = s[i] * win + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(n);
}

double oscillatorHz(uint16_t freq) {
    return freq * 985248.0 / 16777216.0;
}
} // namespace

TEST_F(Sid, Osc3ShowsTheAccumulatorAtTheReadCycleOnThe6581AndOneCycleEarlierOnThe8580) {
    const struct {
        SidModel model;
        uint16_t freq, pulseWidth;
        uint8_t control;
        int delay;
        uint8_t expected;
    } cases[] = {
        {SidModel::mos6581, 0xFFFF, 0, kCtrlSawtooth, 4, 0x03},
        {SidModel::mos8580, 0xFFFF, 0, kCtrlSawtooth, 4, 0x02},
        {SidModel::mos6581, 0x1000, 0x000, kCtrlPulse, 4, 0xFF}, // PW 0: always high
        {SidModel::mos6581, 0x1000, 0xFFF, kCtrlPulse, 4, 0x00}, // PW $FFF: a thin pulse
        {SidModel::mos8580, 0x1000, 0x003, kCtrlPulse, 4, 0xFF}, // 3 additions >= 3
        {SidModel::mos6581, 0x1000, 0x100, kCtrlPulse, 256, 0x00},
        {SidModel::mos6581, 0x1000, 0x100, kCtrlPulse, 257, 0xFF}, // one cycle behind the adder
    };
    for (const auto& c : cases) {
        chip = std::make_unique<CSID>();
        chip->setModel(c.model);
        write(0x10, uint8_t(c.pulseWidth));
        write(0x11, uint8_t(c.pulseWidth >> 8));
        now = releaseVoice3(c.freq, c.control) + c.delay;
        EXPECT_EQ(read(kSidOsc3), c.expected)
            << std::hex << c.freq << " " << int(c.control) << " +" << std::dec << c.delay;
    }
    // The saw ramp read after d additions, over a whole phase.
    const uint64_t w = releaseVoice3(0x1000, kCtrlSawtooth);
    for (uint64_t d = 4; d < 4100; d += 7) {
        now = w + d;
        ASSERT_EQ(read(kSidOsc3), uint8_t(((d * 0x1000) & kAccMask) >> 16)) << d;
    }
}

TEST_F(Sid, RingModulationUsesTheComplementOfTheSourceMsb) {
    // Voices 2 and 3 at FREQ 0 with both accumulators 0: the ring-modulated
    // triangle is inverted.
    write(0x0B, kCtrlTest);
    write(0x12, kCtrlTest);
    now += 10;
    write(0x0B, 0x00);
    write(0x12, kCtrlTriangle | kCtrlRing);
    now += 1000;
    EXPECT_EQ(read(kSidOsc3), 0xFF);
    write(0x12, kCtrlTriangle);
    now += 10;
    EXPECT_EQ(read(kSidOsc3), 0x00);
}

TEST_F(Sid, NoiseAfterTestReleaseStepsThroughTheShiftRegisterSequence) {
    const uint8_t sequence[] = {0xFE, 0xFC, 0xFC, 0xFC, 0xF8, 0xF8, 0xF8, 0xF8, 0xF0, 0xF0,
                                0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, 0xC0, 0x81, 0x81};
    for (SidModel model : {SidModel::mos6581, SidModel::mos8580}) {
        chip = std::make_unique<CSID>();
        chip->setModel(model);
        chip->voices[2].lfsr = kLfsrMask; // the state after a long TEST
        const uint64_t w = releaseVoice3(0x1000, kCtrlNoise);
        now = w + 4;
        EXPECT_EQ(read(kSidOsc3), 0xFE); // the one shift of the release
        // Bit 19 rises at addition 128 + 256k; the shift lands two cycles
        // later, and the 8580 reads it one cycle later still.
        const uint64_t visible = model == SidModel::mos6581 ? 130 : 131;
        uint8_t before = 0xFE;
        for (int k = 0; k < int(sizeof sequence); ++k) {
            now = w + visible + 256 * k - 1;
            ASSERT_EQ(read(kSidOsc3), before) << "shift " << k;
            now += 1;
            ASSERT_EQ(read(kSidOsc3), sequence[k]) << "shift " << k;
            before = sequence[k];
        }
    }
}

// A voice that does not play noise still shifts its register two cycles
// after each bit-19 rise; a long quiet run makes those shifts together.
// The same voice clocked one cycle at a time makes them one by one: the
// register, and the whole state, must come out the same, at rates from a
// shift every 16 cycles to one every 4096.
TEST_F(Sid, UnheardNoiseShiftsOfALongRunMatchOnesMadeCycleByCycle) {
    for (const uint16_t freq : {0xFFFF, 0x1234, 0x0101}) {
        chip = std::make_unique<CSID>();
        auto stepped = std::make_unique<CSID>();
        const uint64_t w = releaseVoice3(freq, kCtrlTriangle); // the release shift first
        const uint8_t setup[][2] = {
            {0x0E, uint8_t(freq)}, {0x0F, uint8_t(freq >> 8)}, {0x12, kCtrlTest}};
        for (const auto& [reg, value] : setup)
            stepped->writeRegister(reg, value, w - 50);
        stepped->writeRegister(0x12, kCtrlTriangle, w);
        now = w + 200000;
        chip->clockTo(now);
        for (uint64_t cycle = w; cycle <= now; ++cycle)
            stepped->clockTo(cycle);
        EXPECT_EQ(chip->voices[2].lfsr, stepped->voices[2].lfsr) << "freq " << freq;
        EXPECT_EQ(savedState(*chip), savedState(*stepped)) << "freq " << freq;
    }
}

TEST_F(Sid, NoiseCombinedWithALowPulseLocksTheRegisterUntilTest) {
    write(0x10, 0xFF);
    write(0x11, 0x0F); // PW $FFF: the pulse lines are low almost all the time
    releaseVoice3(0x1000, kCtrlNoise | kCtrlPulse);
    now += 256 * 40; // forty shifts write zeros back
    write(0x12, kCtrlNoise);
    for (int i = 0; i < 20; ++i) {
        now += 256;
        ASSERT_EQ(read(kSidOsc3), 0x00) << "locked noise stays silent";
    }
    EXPECT_EQ(chip->voices[2].lfsr, 0u);
    releaseVoice3(0x1000, kCtrlNoise);
    now += 4;
    EXPECT_EQ(read(kSidOsc3), 0x01); // the release shift feeds a 1 into bit 0
}

TEST_F(Sid, Env3CountsAttackRate0EveryNineCyclesAndReleasesThroughTheDividerSteps) {
    write(0x13, 0x00); // attack 0, decay 0
    write(0x14, 0xF0); // sustain 15, release 0
    write(0x12, kCtrlGate | kCtrlTriangle);
    uint8_t level = read(kSidEnv3);
    uint64_t lastStep = 0;
    int steps = 0;
    for (int i = 0; i < 3000; ++i) {
        ++now;
        const uint8_t e = read(kSidEnv3);
        if (e == level) continue;
        ASSERT_EQ(e, uint8_t(level + 1));
        if (steps++ > 0) {
            ASSERT_EQ(now - lastStep, 9u) << "level " << int(e);
        }
        lastStep = now;
        level = e;
    }
    ASSERT_EQ(level, 0xFF);
    write(0x12, kCtrlTriangle); // release at rate 0 from the top
    steps = 0;
    for (int i = 0; i < 30000 && level > 0; ++i) {
        ++now;
        const uint8_t e = read(kSidEnv3);
        if (e == level) continue;
        ASSERT_EQ(e, uint8_t(level - 1));
        const int divider = level > 0x5D   ? 1
                            : level > 0x36 ? 2
                            : level > 0x1A ? 4
                            : level > 0x0E ? 8
                            : level > 0x06 ? 16
                                           : 30;
        if (steps++ > 0) {
            ASSERT_EQ(now - lastStep, 9u * divider) << "from level " << int(level);
        }
        lastStep = now;
        level = e;
    }
    ASSERT_EQ(level, 0);
    now += 5000;
    EXPECT_EQ(read(kSidEnv3), 0); // frozen at 0
}

TEST_F(Sid, Env3MissesALowerRateSetPastThePrescalerAndWrapsThrough32768) {
    write(0x13, 0x70); // attack 7: 313 cycles per step
    write(0x12, kCtrlGate);
    while (read(kSidEnv3) != 1)
        ++now;
    now += 200;
    write(0x13, 0x20); // attack 2 compares at 62, already passed
    const uint64_t changed = now;
    while (read(kSidEnv3) == 1 && now - changed < 40000)
        ++now;
    EXPECT_EQ(read(kSidEnv3), 2);
    // Round the whole 15-bit counter: 32 768 - position + 62 cycles.
    EXPECT_GT(now - changed, 32768u - 320u);
    EXPECT_LT(now - changed, 32768u + 63u);
}

TEST_F(Sid, UnreadableRegistersReturnTheBusLatchUntilItFades) {
    const struct {
        SidModel model;
        uint64_t after;
        uint8_t expected;
    } cases[] = {
        {SidModel::mos6581, 10, 0xA5},      {SidModel::mos6581, 10000, 0x00},
        {SidModel::mos8580, 10000, 0xA5},   {SidModel::mos8580, 2000000, 0x00},
        {SidModel::mos6581, 2000000, 0x00},
    };
    for (const auto& c : cases) {
        chip = std::make_unique<CSID>();
        chip->setModel(c.model);
        write(0x00, 0xA5);
        now += c.after;
        EXPECT_EQ(read(0x1D), c.expected) << int(c.model) << " +" << c.after;
        EXPECT_EQ(read(0x01), c.expected) << "a write-only register reads the latch";
        now -= c.after;
    }
    // A read of OSC3 loads the latch with the value read; POTX without
    // paddles reads $FF.
    write(0x12, kCtrlSawtooth);
    write(0x0F, 0x80);
    now += 1000;
    const uint8_t osc = read(kSidOsc3);
    EXPECT_EQ(read(0x1F), osc);
    EXPECT_EQ(read(kSidPotX), 0xFF);
    EXPECT_EQ(read(0x00), 0xFF);
}

TEST_F(Sid, LowPassFilterAttenuatesASawtoothAboveTheCutoff) {
    chip->setModel(SidModel::mos8580); // the near-linear cutoff: about 1 kHz at FC 167
    const uint16_t freq = 4257;        // 250 Hz
    write(0x00, uint8_t(freq));
    write(0x01, uint8_t(freq >> 8));
    write(0x06, 0xF0);
    write(0x04, kCtrlSawtooth | kCtrlGate);
    write(kSidFcLo, 167 & 7);
    write(kSidFcHi, 167 >> 3);
    write(kSidModeVol, 0x1F); // low-pass, volume 15
    render(200000);
    const std::vector<int16_t> direct = render(19656 * 20);
    write(kSidResFilt, 0x01); // voice 1 through the filter
    render(200000);
    const std::vector<int16_t> filtered = render(19656 * 20);
    const double f0 = oscillatorHz(freq);
    const double passRatio = amplitude(filtered, f0) / amplitude(direct, f0);
    EXPECT_GT(passRatio, 0.7) << "the fundamental passes";
    for (int h : {16, 24, 40}) {
        const double ratio = amplitude(filtered, h * f0) / amplitude(direct, h * f0);
        EXPECT_LT(20 * std::log10(ratio), -40.0 * std::log10(h * f0 / 1000.0) + 6)
            << "harmonic " << h << " falls 12 dB per octave above the cutoff";
    }
}

TEST_F(Sid, PulseAt1_9kHzHasNoAliasesInTheAudioBand) {
    // A period of exactly 512 cycles: the chip's own 1 MHz steps put all
    // its images on harmonics, so anything between them is the resampler's.
    chip->setModel(SidModel::mos8580);
    write(0x00, 0x00);
    write(0x01, 0x80); // 1 924.3 Hz
    write(0x03, 0x08);
    write(0x06, 0xF0);
    write(0x04, kCtrlPulse | kCtrlGate);
    write(kSidModeVol, 0x0F);
    render(200000);
    const std::vector<int16_t> s = render(19656 * 20);
    const double f0 = oscillatorHz(0x8000);
    const double reference = amplitude(s, f0);
    ASSERT_GT(reference, 1000.0);
    double worst = 0, worstHz = 0;
    for (double hz = 150; hz < 20000; hz += 37) {
        const double k = hz / f0;
        if (std::abs(k - std::round(k)) * f0 < 60) continue; // a harmonic
        const double a = amplitude(s, hz);
        if (a > worst) worst = a, worstHz = hz;
    }
    EXPECT_LT(20 * std::log10(worst / reference), -70.0) << "at " << worstHz << " Hz";
}

namespace {
// Two chips given the same writes: `fast` is clocked a frame at a time and
// may take every shortcut; `plain` has its state saved and loaded every 400
// cycles, which drops what is derived (a chip at rest, a decimator lane
// held at a constant), so it runs the analog stages and both lanes in full.
struct TwinChips {
    std::unique_ptr<CSID> fast = std::make_unique<CSID>(), plain = std::make_unique<CSID>();
    uint64_t now = 100;
    std::vector<int16_t> samples[2];

    void both(const auto& step) {
        step(*fast);
        step(*plain);
    }
    void write(uint8_t reg, uint8_t value) {
        both([&](CSID& c) { c.writeRegister(reg, value, now); });
    }
    void frame() {
        for (uint32_t k = 0; k < 19656 / 400; ++k) {
            now += 400;
            both([&](CSID& c) { c.clockTo(now); });
            const std::vector<uint8_t> bytes = savedState(*plain);
            StateArchive ar(StateArchive::Mode::load, bytes.data(), bytes.size());
            plain->stateFields(ar);
            ASSERT_FALSE(ar.failed()) << ar.failure();
        }
        now += 19656 % 400;
        int i = 0;
        both([&](CSID& c) {
            c.clockTo(now);
            std::vector<int16_t>& s = samples[i++];
            const size_t have = s.size();
            s.resize(have + 882);
            c.takeSamples(s.data() + have, 882);
        });
    }
};
} // namespace

// A chip at rest produces its samples without running the analog stages;
// a chip whose state is saved and loaded every 400 cycles forgets that it
// is at rest and runs them every time. Both must give the same samples and
// end in the same state, through the note, its release and the silence,
// on both models.
TEST(SidAtRest, SilenceAfterANoteMatchesTheAnalogStagesRunInFull) {
    for (const SidModel model : {SidModel::mos6581, SidModel::mos8580}) {
        TwinChips twins;
        twins.both([&](CSID& c) { c.setModel(model); });
        // Voice 1 through a resonant low-pass, voice 3 direct; short release.
        const uint8_t setup[][2] = {{0x01, 0x20},
                                    {0x05, 0x00},
                                    {0x06, 0xF2},
                                    {0x0F, 0x09},
                                    {0x13, 0x00},
                                    {0x14, 0xF1},
                                    {kSidFcHi, 0x30},
                                    {kSidResFilt, 0xF1},
                                    {kSidModeVol, 0x1F},
                                    {0x04, kCtrlSawtooth | kCtrlGate},
                                    {0x12, kCtrlTriangle | kCtrlGate}};
        for (const auto& [reg, value] : setup)
            twins.write(reg, value);
        for (uint32_t frame = 0; frame < 150; ++frame) {
            if (frame == 5) {
                for (const uint8_t reg : {uint8_t(0x04), uint8_t(0x12)})
                    twins.write(reg, 0); // gates off
            }
            twins.frame();
        }
        EXPECT_EQ(twins.samples[0], twins.samples[1]) << "model " << int(model);
        EXPECT_EQ(savedState(*twins.fast), savedState(*twins.plain)) << "model " << int(model);
    }
}

// While every heard voice feeds one decimator lane, the other lane holds a
// constant and moves in closed form. Against the chip that feeds both lanes
// per cycle: the same samples and state, with either lane held, through a
// volume change, the voices moved to the other lane and their release, on
// both models.
TEST(SidOneLaneHeld, ClosedFormLaneMatchesBothLanesFedPerCycle) {
    struct Case {
        const char* name;
        uint8_t resFilt;       // routing of voices 1-3
        uint8_t voice2Control; // no waveform: a held value on its lane
    };
    const Case cases[] = {
        {"voices filtered, direct lane at voice 2's DC", 0xF5, 0x00},
        {"voices direct, the filter lane at rest", 0xF0, 0x00},
        {"voices direct, a gated voice held on the filter lane", 0xF2, kCtrlGate},
    };
    for (const Case& c : cases) {
        for (const SidModel model : {SidModel::mos6581, SidModel::mos8580}) {
            TwinChips twins;
            twins.both([&](CSID& chip) { chip.setModel(model); });
            const uint8_t setup[][2] = {{0x01, 0x1C},
                                        {0x05, 0x00},
                                        {0x06, 0xF4},
                                        {0x0C, 0x00},
                                        {0x0D, 0xF4},
                                        {0x0F, 0x09},
                                        {0x13, 0x00},
                                        {0x14, 0xF4},
                                        {kSidFcHi, 0x28},
                                        {kSidResFilt, c.resFilt},
                                        {kSidModeVol, 0x1F},
                                        {0x04, kCtrlSawtooth | kCtrlGate},
                                        {0x0B, c.voice2Control},
                                        {0x12, kCtrlTriangle | kCtrlGate}};
            for (const auto& [reg, value] : setup)
                twins.write(reg, value);
            for (uint32_t frame = 0; frame < 60; ++frame) {
                if (frame == 10) twins.write(kSidModeVol, 0x1A);
                if (frame == 20) twins.write(kSidResFilt, c.resFilt ^ 0x07);
                if (frame == 30) {
                    for (const uint8_t reg : {uint8_t(0x04), uint8_t(0x12)})
                        twins.write(reg, 0); // gates off
                }
                twins.frame();
            }
            EXPECT_EQ(twins.samples[0], twins.samples[1]) << c.name << ", model " << int(model);
            EXPECT_EQ(savedState(*twins.fast), savedState(*twins.plain))
                << c.name << ", model " << int(model);
        }
    }
}

TEST(SidModelOption, ResetFitsTheSocketAndTheOptionOutlivesIt) {
    theApp.sid8580 = true;
    theApp.resetMachine();
    EXPECT_EQ(sid.model(), SidModel::mos8580);
    theApp.resetMachine();
    EXPECT_TRUE(theApp.sid8580);
    EXPECT_EQ(sid.model(), SidModel::mos8580);
    theApp.sid8580 = false;
    theApp.resetMachine();
    EXPECT_EQ(sid.model(), SidModel::mos6581);
}
