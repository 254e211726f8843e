// The desktop video surface: a triple buffer of 368 x 271 RGB555 images. The
// painters fill one, the frame end publishes it as the newest, and the GUI
// thread swaps the newest in when it repaints, so neither thread waits and
// no frame is ever shown half-painted.
#pragma once
#include "host/seam.h"

#include <QImage>

#include <atomic>
#include <cstdint>

class QWidget;

class FrameSurface : public VideoSurface {
  public:
    FrameSurface();

    // ---- VideoSurface (emulation thread, and the GUI thread around switches) ----
    bool create(void* window, bool fullScreen) override;
    void release() override;
    bool lock(uint16_t*& pixels, uint16_t& pitchInPixels) override;
    void publish() override;
    // Keeps the placement for the widget and queues one repaint.
    bool present(const FramePlacement& placement) override;
    void setFilter(bool linear) override;
    bool clientSize(int32_t& width, int32_t& height) override;
    bool copyNewestFrame(uint16_t* pixels) override; // GUI thread, emulation stopped

    // ---- GUI thread ----
    void attachView(QWidget* view); // the widget that paints the frames
    void setClientSize(int width, int height);
    // The newest published frame (swapped in if one arrived since the last call).
    const QImage& takeNewestFrame();
    bool linearFilter() const { return linear.load(std::memory_order_relaxed); }
    SurfaceRect destination() const;
    SurfaceRect viewport() const;
    void repaintDone() { repaintPending.store(false, std::memory_order_relaxed); }

  private:
    static constexpr uint8_t kFresh = 0x4; // the newest slot holds an unseen frame

    QImage frames[3];
    uint16_t* framePixels[3] = {};
    uint8_t painting = 0; // slot the painters write (emulation side)
    uint8_t showing = 1;  // slot the widget paints (GUI side)
    std::atomic<uint8_t> newest{2};
    bool locked = false;

    std::atomic<bool> linear{true};
    std::atomic<int32_t> clientWidth{736}, clientHeight{542};
    std::atomic<int32_t> destRect[4] = {0, 0, 736, 542};
    std::atomic<int32_t> viewRect[4] = {0, 0, 736, 542};
    std::atomic<QWidget*> view{nullptr};
    std::atomic<bool> repaintPending{false};
};
