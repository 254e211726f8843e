// CSID: the SID's three voices, computed once per frame. Register writes
// change the voice fields at once; generate() renders a frame's samples from
// the register state at the frame's end, with the master volume taken per
// raster line (the VIC records it at every line end).
#pragma once
#include "video/frame.h"

#include <cstdint>

constexpr int kSidLines = kLinesPerFrame; // the volume is sampled once per raster line

struct SidVoice {
    uint16_t frequency;
    uint16_t pulseWidth;     // 12 bits used
    uint16_t noiseOutput;    // random byte in the high half
    uint32_t attackRate;     // envelope increment per sample
    uint32_t decayRate;      // decrement per sample before the exponential shift
    uint32_t releaseRate;    // likewise for release
    uint32_t sustainLevel;   // on the 24-bit envelope scale
    uint32_t envelope;       // 0..$FFFFFF
    uint8_t waveform;        // control bits 4-7: 1 tri, 2 saw, 4 pulse, 8 noise
    uint8_t envelopeState;   // kEnvIdle, kEnvAttack, kEnvDecay, kEnvRelease
    uint8_t gate;            // last gate bit written
    uint8_t syncNext;        // the voice this one drives has SYNC set
    uint8_t ringMod;         // RING MOD bit
    uint8_t testBit;         // TEST bit
    uint32_t phaseIncrement; // added to phase once per output sample
    uint32_t phase;          // 24-bit accumulator
    SidVoice* modulator;     // previous voice: ring source, holds our SYNC bit
    SidVoice* syncTarget;    // next voice: reset on our overflow when syncNext
};

enum : uint8_t { kEnvIdle = 0, kEnvAttack = 1, kEnvDecay = 2, kEnvRelease = 4 };

class CSID {
  public:
    CSID() { reset(); } // voices linked before the first register write
    void reset();
    void writeRegister(uint16_t reg, uint8_t value); // reg = address & $1F
    uint8_t readRegister(uint16_t reg);
    // Fills byteCount / 2 signed 16-bit samples at 44 100 Hz.
    void generate(int16_t* samples, uint32_t byteCount);

    SidVoice voices[3] = {};
    uint8_t volume = 0;                   // low nybble of $D418
    uint8_t volumeByLine[kSidLines] = {}; // volume at the end of each raster line

    // Last byte written to each register address; survives resets.
    uint8_t sidRegisters[32] = {};
    // The random generator shared by noise and OSC3; never reset.
    uint32_t noiseSeed = 0;

  private:
    uint8_t nextRandomByte();
    static void recomputeIncrement(SidVoice& v);
    void writeControl(SidVoice& v, uint8_t value);
    static void stepEnvelope(SidVoice& v);
    uint16_t waveOutput(SidVoice& v);
};

extern CSID sid;
