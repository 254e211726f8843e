// CDisplay: the video stage (raster engine and painters) and the frame end.
// Its presenter operations reach the video surface of the host seam.
#pragma once
#include <cstdint>

class CDisplay {
public:
    void vicCycle();
    bool frameEnd();
    void applyFilter();

    uint8_t driveLed = 0;
    uint8_t skipPacing = 0;
    int speedPercent = 0;
};

extern CDisplay display;
