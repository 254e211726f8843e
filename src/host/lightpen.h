// The mouse as the light pen (Tools > Light pen (mouse)): the front ends
// report the left button over the picture; the raster engine latches the
// beam when it reaches the pointed pixel (video/raster.cpp).
#pragma once
#include <cstdint>

// The button's state at a point of the frame buffer (columns 0-367, rows
// 0-270, fractions allowed); outside the frame the pen is lifted. Nothing
// happens while the option is off.
void mouseLightPen(bool buttonDown, double frameX, double frameY);

// A point of a client area of the given size, in frame pixels, through the
// presenter's placement of the frame (Windows: the client area shows the
// viewport scaled to fit).
void clientToFrame(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight, bool fullScreen,
                   double& frameX, double& frameY);
