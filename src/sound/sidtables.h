// Tables of the SID models, built once on first use: the combined-waveform
// selector outputs, the cutoff and resonance curves, and the resampler's
// polyphase FIR.
#pragma once
#include "sound/sid.h"

#include <cstdint>

// 12-bit selector outputs per accumulator bits 23-12 while the pulse (if
// part of the combination) is high.
struct SidCombinedTables {
    uint16_t sawTri[4096];
    uint16_t pulseTri[4096]; // indexed with the triangle's effective MSB
    uint16_t pulseSaw[4096];
    uint16_t pulseSawTri[4096];
};

struct SidModelCurves {
    float cutoffHz[2048]; // per 11-bit FC
    float resonanceQ[16]; // per RES nibble
};

const SidCombinedTables& sidCombinedTables(SidModel model);
const SidModelCurves& sidCurves(SidModel model);

// The 72 coefficients of polyphase branch `phase` (0..13), oldest input first.
constexpr uint32_t kResamplerPhases = 14;
constexpr uint32_t kResamplerTaps = 72;
const float* sidResamplerPhase(uint32_t phase);
// Stop-band edge and design attenuation of the resampler's prototype.
constexpr double kResamplerPassHz = 16000.0, kResamplerStopHz = 26200.0;
constexpr double kResamplerAttenuationDb = 90.0;
