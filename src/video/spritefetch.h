// The sprite unit's p- and s-accesses. The raster engine makes 32 of them
// per line, most for sprites without DMA: defined here so that its cycle
// steps take them in line.
#pragma once
#include "video/raster.h"
#include "video/vic.h"

inline void CRaster::spritePointerAccess(int n) {
    const uint16_t pointer = uint16_t(vic.videoMatrixBase | 0x3F8 | n);
    vic.sprites[n].dataBase = uint16_t(vic.fetch(pointer) * 64);
}

inline void CRaster::spriteDataAccess(int n, int k) {
    VicSprite& s = vic.sprites[n];
    if (!s.dma) return;
    s.fetched[k] = vic.fetch(uint16_t(s.dataBase + (s.mc & 63)));
    ++s.mc;
}
