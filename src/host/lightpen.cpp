/*
 * Converts a window point to frame pixels and publishes the mouse pen's position and button state
 * in theApp's atomics.
 */
#include "host/lightpen.h"

#include "core/machine.h"
#include "host/presenter.h"

#include <atomic>

void mouseLightPen(bool buttonDown, double frameX, double frameY) {
    if (!theApp.lightPenMouse.load(std::memory_order_relaxed)) return;
    // Tested before the casts below, which would turn -0.5 into column 0.
    const bool inside = frameX >= 0 && frameY >= 0 && frameX < kFrameWidth && frameY < kFrameHeight;
    if (!buttonDown || !inside) {
        theApp.mousePenDown.store(false, std::memory_order_relaxed);
        return;
    }
    theApp.mousePenColumn.store(int32_t(frameX), std::memory_order_relaxed);
    theApp.mousePenRow.store(int32_t(frameY), std::memory_order_relaxed);
    theApp.mousePenDown.store(true, std::memory_order_relaxed);
}

void clientToFrame(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight, bool fullScreen,
                   double& frameX, double& frameY) {
    const FramePlacement p = CPresenter::placementFor(fullScreen, clientWidth, clientHeight);
    const double vw = p.viewport.right - p.viewport.left, vh = p.viewport.bottom - p.viewport.top;
    const double dw = p.destination.right - p.destination.left;
    const double dh = p.destination.bottom - p.destination.top;
    // Preset so that an empty client area or destination yields a point that mouseLightPen treats
    // as outside.
    frameX = frameY = -1;
    if (clientWidth <= 0 || clientHeight <= 0 || dw <= 0 || dh <= 0) return;
    // Client to viewport first, then viewport to frame: x = 100 in a client 368 wide, with
    // viewport and destination both 0 to 736, gives vx = 200 and frameX = 100.
    const double vx = p.viewport.left + x * vw / clientWidth;
    const double vy = p.viewport.top + y * vh / clientHeight;
    frameX = (vx - p.destination.left) * kFrameWidth / dw;
    frameY = (vy - p.destination.top) * kFrameHeight / dh;
}
