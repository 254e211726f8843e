// CPresenter: the host-neutral half of CDisplay: palette, the locked frame
// buffer, drive indicators and the frame end with its pacing. CDisplay
// (video/display.h) adds the raster engine and painters on top.
#pragma once
#include <cstdint>

constexpr int kFrameWidth = 368;
constexpr int kFrameHeight = 271;

class CPresenter {
public:
    bool frameEnd();
    void applyFilter();
    static uint32_t makePixel(uint8_t red, uint8_t green, uint8_t blue);

    uint16_t palette[16] = {};
    // Painters write here when no surface is locked, never through a stale pointer.
    uint16_t scratchFrame[kFrameWidth * kFrameHeight] = {};
    uint16_t* frameBuffer = scratchFrame; // the locked surface, or scratchFrame
    uint16_t framePitch = kFrameWidth;
    uint16_t* rowPtr = scratchFrame; // row frameLine of frameBuffer
    uint16_t frameLine = 0;          // set by the raster engine
    uint8_t driveLed = 0;
    uint8_t skipPacing = 0;
    int speedPercent = 0;
};
