// CPresenter: the palette and texel format, the frame buffer the raster
// engine's painters write into, the drive indicators, and the frame end with
// its pacing and speed figure, which receives each finished frame. The device
// work goes through the seam's video surface (host/seam.h). The raster engine
// (video/raster.h) is a separate object that only paints rows and hands over
// the frame.
//
// Lock contract: initialize locks the first frame; at each frame end the
// frame is published, presented and the next lock follows at once. Whenever no surface is locked,
// frameBuffer points at scratchFrame, so the painters never write through a stale pointer; every
// change of frameBuffer recomputes rowPtr.
#pragma once
#include "host/seam.h"

#include <atomic>
#include <cstdint>

constexpr int kFrameWidth = 368;
constexpr int kFrameHeight = 271;

class CPresenter {
  public:
    CPresenter();

    bool initialize(void* window); // for every new main window
    void releaseDevice();
    void toggleFullScreen(); // with the emulation stopped around it
    void applyFilter();      // linear if smoothScaling, else point
    bool lockFrame();
    void drawDriveIndicators();
    // Presents the frame, paces to 20 ms, writes the frame's sound block and
    // measures the speed every 64 frames. false: the surface showed nothing
    // (none ready, or it cannot show frames now) and the rest was skipped.
    bool frameEnd();
    // Where the frame goes in the picture (destination within viewport).
    static FramePlacement placementFor(bool fullScreen, int32_t clientWidth, int32_t clientHeight);
    uint32_t makePixel(uint8_t red, uint8_t green, uint8_t blue) const;
    // The raster engine starts painting frame row `line` (off-frame lines
    // keep the pointer inside the buffer; nothing paints there).
    void beginRow(uint16_t line) {
        frameLine = line;
        recomputeRowPtr();
    }

    bool linearFilter = true;  // the scaling last handed to the surface
    int64_t perfFrequency = 0; // counts per second of the host clock; 0: no counter
    // Written at the frame end, read by the window thread for the title.
    std::atomic<int32_t> speedPercent{0};
    void* targetWindow = nullptr;
    uint8_t channelShl[3] = {}; // red, green, blue
    uint8_t channelShr[3] = {};
    uint8_t channelMask[3] = {};
    uint8_t skipPacing = 0; // cancels the next 20 ms wait once
    uint16_t palette[16] = {};
    // The palette with each colour in four 16-bit lanes, so that the
    // painters fill four pixels with one store; renewed by spreadPalette
    // whenever palette changes.
    uint64_t paletteLanes[16] = {};
    void spreadPalette();
    uint8_t driveLed = 0;

    // Painters write here when no surface is locked, never through a stale pointer.
    uint16_t scratchFrame[kFrameWidth * kFrameHeight] = {};
    uint16_t* frameBuffer = scratchFrame; // the locked surface, or scratchFrame
    uint16_t framePitch = kFrameWidth;    // row distance in pixels
    uint16_t* rowPtr = scratchFrame;      // row frameLine of frameBuffer
    uint16_t frameLine = 0;               // the raster engine's row, from beginRow

    // Pacing state, kept across resets and full-screen switches.
    int64_t frameMark = 0;        // clock at the end of the previous frame end
    int64_t frameNow = 0;         // latest reading of this frame end
    uint32_t speedFrameCount = 0; // frame ends modulo 64

  private:
    void measureChannelMask(int channel, uint32_t mask);
    void buildPalette();
    void useScratchFrame();
    void recomputeRowPtr() {
        rowPtr = frameBuffer + (frameLine < kFrameHeight ? uint32_t(frameLine) * framePitch : 0);
    }
    void publishFrame();
    void fillSquare(int row, int column, uint16_t texel);

    VideoSurface* surface = nullptr; // the surface initialize was given
    bool surfaceReady = false;       // initialize got as far as the first lock
    bool frameLocked = false;        // frameBuffer is the surface's memory
};

extern CPresenter presenter;
