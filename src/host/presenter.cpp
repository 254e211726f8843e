#include "host/presenter.h"
#include "host/seam.h"

HostSeam host;

// Placeholder until the frame end lands.
bool CPresenter::frameEnd() { return true; }
void CPresenter::applyFilter() {}
uint32_t CPresenter::makePixel(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t(red >> 3) << 10 | uint32_t(green >> 3) << 5 | uint32_t(blue >> 3);
}
