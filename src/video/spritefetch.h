// The sprite unit's p- and s-accesses. The raster engine makes 32 of them
// per line, most for sprites without DMA: defined here so that its cycle
// steps take them in line.
#pragma once
#include "video/raster.h"
#include "video/vic.h"

inline void CRaster::spritePointerAccess(int n) {
    const uint16_t pointer = uint16_t(vic.videoMatrixBase | 0x3F8 | n);
    vic.phi1Data = vic.fetch(pointer);
    vic.sprites[n].dataBase = uint16_t(vic.phi1Data * 64);
}

// The φ2 s-accesses (bytes 0 and 2), only with DMA.
inline void CRaster::spriteDataAccess(int n, int k) {
    VicSprite& s = vic.sprites[n];
    if (!s.dma) return;
    s.fetched[k] = vic.fetch(uint16_t(s.dataBase + (s.mc & 63)));
    ++s.mc;
}

// The φ1 slot between them: byte 1 with DMA, else an idle access.
inline void CRaster::spriteDataPhi1(int n) {
    VicSprite& s = vic.sprites[n];
    if (!s.dma) {
        vic.idleAccess();
        return;
    }
    vic.phi1Data = s.fetched[1] = vic.fetch(uint16_t(s.dataBase + (s.mc & 63)));
    ++s.mc;
}
