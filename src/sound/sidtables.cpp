#include "sound/sidtables.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {
constexpr double kPi = 3.14159265358979323846;

// The selector lines of a combination: an AND of the generators, thinned
// out because every 0 drags its neighbours down. The pull a 1-bit feels is
// the sum over the 0-bits of alpha^distance (times `up` for 0s above it);
// below the threshold the bit survives. Parameters fitted per model and
// combination to the count of non-zero OSC3 values in real-chip dumps.
struct PullDown {
    double alpha, up, threshold;
};

uint32_t thinned(uint32_t bits, const PullDown& p) {
    double power[12];
    power[0] = 1;
    for (int d = 1; d < 12; ++d)
        power[d] = power[d - 1] * p.alpha;
    uint32_t out = 0;
    for (int b = 0; b < 12; ++b) {
        if (!((bits >> b) & 1)) continue;
        double pull = 0;
        for (int j = 0; j < 12; ++j) {
            if ((bits >> j) & 1) continue;
            double w = power[std::abs(j - b)];
            if (j > b) w *= p.up;
            pull += w;
        }
        if (pull < p.threshold) out |= 1u << b;
    }
    return out;
}

// Triangle bits for accumulator bits 23-12; with SAW the inverter is off.
uint32_t triangleBits(uint32_t index, bool withSaw) {
    uint32_t t = (index << 1) & 0xFFE;
    if (!withSaw && (index & 0x800)) t ^= 0xFFE;
    return t;
}

struct ModelPulls {
    PullDown sawTri, pulseTri, pulseSaw, pulseSawTri;
};
constexpr ModelPulls kPulls[2] = {
    {{0.60, 0.50, 0.4345}, {0.30, 1.00, 0.0317}, {0.50, 0.25, 0.0544}, {0.55, 0.25, 0.0200}},
    {{0.75, 2.00, 2.1872}, {0.85, 1.00, 2.7552}, {0.25, 2.00, 0.1268}, {0.45, 0.25, 0.1725}},
};

// 6581 saw+triangle as dumped from real chips (OSC3, bits 11-4): short runs
// just below each power of two, repeating every $800 steps.
struct Run {
    uint16_t first, last;
    uint8_t osc3;
};
constexpr Run k6581SawTriRuns[] = {
    {0x07E, 0x07F, 0x03}, {0x0FC, 0x0FF, 0x07}, {0x1F8, 0x1FB, 0x0E}, {0x1FC, 0x1FF, 0x0F},
    {0x3F0, 0x3F7, 0x1C}, {0x3F8, 0x3FB, 0x1E}, {0x3FC, 0x3FF, 0x1F}, {0x7E0, 0x7EF, 0x38},
    {0x7F0, 0x7F7, 0x3C}, {0x7F8, 0x7FB, 0x3E}, {0x7FC, 0x7FF, 0x3F},
};

std::unique_ptr<SidCombinedTables> buildCombined(int model) {
    auto t = std::make_unique<SidCombinedTables>();
    const ModelPulls& p = kPulls[model];
    for (uint32_t i = 0; i < 4096; ++i) {
        t->sawTri[i] = uint16_t(thinned(i & triangleBits(i, true), p.sawTri));
        t->pulseTri[i] = uint16_t(thinned(triangleBits(i, false), p.pulseTri));
        t->pulseSaw[i] = uint16_t(thinned(i, p.pulseSaw));
        t->pulseSawTri[i] = uint16_t(thinned(i & triangleBits(i, true), p.pulseSawTri));
    }
    if (model == int(SidModel::mos6581)) {
        for (uint16_t& v : t->sawTri)
            v = 0;
        for (const Run& r : k6581SawTriRuns)
            for (uint32_t i = r.first; i <= r.last; ++i)
                t->sawTri[i] = t->sawTri[i + 0x800] = uint16_t(r.osc3 << 4);
    }
    return t;
}

std::unique_ptr<SidModelCurves> buildCurves(int model) {
    auto c = std::make_unique<SidModelCurves>();
    for (int fc = 0; fc < 2048; ++fc) {
        if (model == int(SidModel::mos8580)) {
            // Nearly proportional: closes to a few tens of Hz, ~12 kHz at $7FF.
            c->cutoffHz[fc] = float(30.0 + fc * 5.8);
        } else {
            // A typical 6581: a floor of ~220 Hz, a steep middle, ~18 kHz at
            // the top (an S-curve on a log axis), with the DAC's small step
            // at the MSB transition $3FF/$400.
            const double s = 1.0 / (1.0 + std::exp(-(fc - 1100.0) / 170.0));
            double hz = 220.0 * std::pow(18000.0 / 220.0, s);
            if (fc >= 0x400) hz *= 0.97;
            c->cutoffHz[fc] = float(hz);
        }
    }
    for (int r = 0; r < 16; ++r) {
        // Geometric steps from 0.707: weak on the 6581, strong on the 8580.
        const double top = model == int(SidModel::mos8580) ? 4.0 : 1.7;
        c->resonanceQ[r] = float(0.707 * std::pow(top / 0.707, r / 15.0));
    }
    return c;
}

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Kaiser-windowed sinc at 14 x 123 156 Hz, split into 14 branches, each
// normalised to unity gain so the DC level does not ripple with the phase.
struct Resampler {
    alignas(16) float taps[kResamplerPhases][kResamplerTaps]; // rows of 288 bytes stay aligned
    Resampler() {
        constexpr uint32_t n = kResamplerPhases * kResamplerTaps;
        const double rate = 985248.0 / 8 * kResamplerPhases;
        const double cut = (kResamplerPassHz + kResamplerStopHz) / 2 / rate;
        const double beta = 0.1102 * (kResamplerAttenuationDb - 8.7);
        const double centre = (n - 1) / 2.0;
        double h[n];
        for (uint32_t i = 0; i < n; ++i) {
            const double x = i - centre;
            const double sinc = x == 0 ? 2 * cut : std::sin(2 * kPi * cut * x) / (kPi * x);
            const double r = x / centre;
            h[i] = sinc * besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
        }
        for (uint32_t p = 0; p < kResamplerPhases; ++p) {
            double sum = 0;
            for (uint32_t j = 0; j < kResamplerTaps; ++j)
                sum += h[p + kResamplerPhases * j];
            for (uint32_t i = 0; i < kResamplerTaps; ++i)
                taps[p][i] = float(h[p + kResamplerPhases * (kResamplerTaps - 1 - i)] / sum);
        }
    }
};
} // namespace

const SidCombinedTables& sidCombinedTables(SidModel model) {
    static const std::unique_ptr<SidCombinedTables> tables[2] = {buildCombined(0),
                                                                 buildCombined(1)};
    return *tables[int(model)];
}

const SidModelCurves& sidCurves(SidModel model) {
    static const std::unique_ptr<SidModelCurves> curves[2] = {buildCurves(0), buildCurves(1)};
    return *curves[int(model)];
}

const float* sidResamplerPhase(uint32_t phase) {
    static const std::unique_ptr<Resampler> r = std::make_unique<Resampler>();
    return r->taps[phase];
}
