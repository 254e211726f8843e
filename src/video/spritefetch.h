// The sprite unit's p- and s-accesses, the shifter reloads and the per-step
// emission. The raster engine makes 32 of the accesses per line, most for
// sprites without DMA: defined here so that its cycle steps take them in line.
#pragma once
#include "video/raster.h"
#include "video/vic.h"

// Label of the first of the eight pixels of the slot painted in engine
// cycle c (chip cycle c + 1): $190.. for cycles 0-12, $000.. from cycle 13.
inline constexpr uint16_t slotLabel(uint16_t c) {
    return c < 13 ? uint16_t(0x190 + 8 * c) : uint16_t(8 * (c - 13));
}

// At the start of a cycle the X counter is 4 labels ahead of the slot.
constexpr uint16_t kXCounterLead = 4;

// The engine cycle whose step emits `label` (the step after the cycle whose
// slot holds it); kNoEventStep for $1F8-$1FF, which no label matches.
inline constexpr uint8_t stepOfLabel(uint16_t label) {
    constexpr uint16_t kFirstLineLabel = 0x190, kLabelsPerLine = kCyclesPerLine * 8;
    if (label >= kLabelsPerLine) return kNoEventStep;
    const uint16_t slotCycle = label >= kFirstLineLabel ? uint16_t((label - kFirstLineLabel) / 8)
                                                        : uint16_t(label / 8 + 13);
    return uint8_t((slotCycle + 1) % kCyclesPerLine);
}

// The sprites whose pixels the labels to come may hold: those emitting,
// and those armed and displayed.
inline uint8_t spritesAtWork() {
    return uint8_t(vic.spritesEmitting | (vic.spritesArmed & vic.spritesShown));
}

inline void CRaster::spritePointerAccess(int n) {
    vic.phi1Data = vic.fetchMatrix(uint16_t(0x3F8 | n));
    vic.sprites[n].dataBase = uint16_t(vic.phi1Data * 64);
}

// The φ2 s-accesses (bytes 0 and 2). Without DMA the VIC's data inputs
// float high while the CPU owns the bus, and the shifter still takes them.
inline void CRaster::spriteDataAccess(int n, int k) {
    VicSprite& s = vic.sprites[n];
    if (!s.dma) {
        s.fetched[k] = 0xFF;
        return;
    }
    s.fetched[k] = vic.fetch(uint16_t(s.dataBase + (s.mc & 63)));
    ++s.mc;
}

// The φ1 slot between them: byte 1 with DMA, else the idle access.
inline void CRaster::spriteDataPhi1(int n) {
    VicSprite& s = vic.sprites[n];
    if (!s.dma) {
        vic.idleAccess();
        s.fetched[1] = vic.phi1Data;
        return;
    }
    vic.phi1Data = s.fetched[1] = vic.fetch(uint16_t(s.dataBase + (s.mc & 63)));
    ++s.mc;
}

// In effect from the label after the sprite's second fetch cycle; the
// comparator is armed again.
inline void CRaster::reloadShifter(int n) {
    VicSprite& s = vic.sprites[n];
    s.shifter = uint32_t(s.fetched[0]) << 16 | uint32_t(s.fetched[1]) << 8 | s.fetched[2];
    const uint8_t bit = uint8_t(1u << n);
    vic.spritesArmed |= bit;
    if (vic.spritesShown & bit) vic.planEventStep(vic.currentCycle());
}
