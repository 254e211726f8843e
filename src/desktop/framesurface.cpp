#include "desktop/framesurface.h"

#include "host/presenter.h"

#include <QMetaObject>
#include <QWidget>

#include <cstring>

FrameSurface::FrameSurface() {
    for (int i = 0; i < 3; ++i) {
        frames[i] = QImage(kFrameWidth, kFrameHeight, QImage::Format_RGB555);
        frames[i].fill(0);
        // Taken once: later non-const calls could detach the image under the painters.
        framePixels[i] = reinterpret_cast<uint16_t*>(frames[i].bits());
    }
}

bool FrameSurface::create(void* window, bool) {
    // The main window hands its picture widget over through attachView; a
    // surface without one cannot show anything.
    return window != nullptr && view.load(std::memory_order_acquire) != nullptr;
}

void FrameSurface::release() {
    locked = false;
}

bool FrameSurface::lock(uint16_t*& pixels, uint16_t& pitchInPixels) {
    pixels = framePixels[painting];
    pitchInPixels = uint16_t(frames[painting].bytesPerLine() / 2);
    locked = true;
    return true;
}

void FrameSurface::publish() {
    if (!locked) return;
    locked = false;
    // Publish the painted slot as the newest and paint next into the slot
    // that was the newest before (the widget never holds that one).
    const uint8_t previous = newest.exchange(uint8_t(painting | kFresh), std::memory_order_acq_rel);
    painting = previous & 3;
}

const QImage& FrameSurface::takeNewestFrame() {
    if (newest.load(std::memory_order_acquire) & kFresh) {
        const uint8_t previous = newest.exchange(showing, std::memory_order_acq_rel);
        showing = previous & 3;
    }
    return frames[showing];
}

bool FrameSurface::copyNewestFrame(uint16_t* pixels) {
    const uint8_t latest = newest.load(std::memory_order_acquire);
    const int slot = (latest & kFresh) ? (latest & 3) : showing;
    const int pitch = frames[slot].bytesPerLine() / 2;
    for (int y = 0; y < kFrameHeight; ++y)
        std::memcpy(pixels + size_t(y) * kFrameWidth, framePixels[slot] + size_t(y) * pitch,
                    size_t(kFrameWidth) * 2);
    return true;
}

void FrameSurface::setFilter(bool linearFiltering) {
    linear.store(linearFiltering, std::memory_order_relaxed);
}

void FrameSurface::attachView(QWidget* widget) {
    view.store(widget, std::memory_order_release);
}

void FrameSurface::setClientSize(int width, int height) {
    clientWidth.store(width, std::memory_order_relaxed);
    clientHeight.store(height, std::memory_order_relaxed);
}

bool FrameSurface::clientSize(int32_t& width, int32_t& height) {
    width = clientWidth.load(std::memory_order_relaxed);
    height = clientHeight.load(std::memory_order_relaxed);
    return true;
}

SurfaceRect FrameSurface::destination() const {
    return {
        destRect[0].load(std::memory_order_relaxed), destRect[1].load(std::memory_order_relaxed),
        destRect[2].load(std::memory_order_relaxed), destRect[3].load(std::memory_order_relaxed)};
}

SurfaceRect FrameSurface::viewport() const {
    return {
        viewRect[0].load(std::memory_order_relaxed), viewRect[1].load(std::memory_order_relaxed),
        viewRect[2].load(std::memory_order_relaxed), viewRect[3].load(std::memory_order_relaxed)};
}

bool FrameSurface::present(const FramePlacement& placement) {
    QWidget* widget = view.load(std::memory_order_acquire);
    if (!widget) return false;
    const SurfaceRect& dst = placement.destination;
    const SurfaceRect& vp = placement.viewport;
    const int32_t d[4] = {dst.left, dst.top, dst.right, dst.bottom};
    const int32_t v[4] = {vp.left, vp.top, vp.right, vp.bottom};
    for (int i = 0; i < 4; ++i) {
        destRect[i].store(d[i], std::memory_order_relaxed);
        viewRect[i].store(v[i], std::memory_order_relaxed);
    }
    // One queued repaint at a time: unthrottled runs end thousands of frames
    // a second and must not flood the GUI thread's queue.
    if (!repaintPending.exchange(true, std::memory_order_relaxed))
        QMetaObject::invokeMethod(
            widget, [widget] { widget->update(); }, Qt::QueuedConnection);
    return true;
}
