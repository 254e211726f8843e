// The desktop presenter's work for one frame, apart from the emulation: the
// frame end publishing the painted frame of the triple buffer, and the
// picture widget's repaint taking the newest frame and scaling it over the
// client area (736 x 542 windowed, 800 x 600 full screen), with the linear
// or the point filter. Reported like the machine: emulated cycles per
// second (19 656 per frame) and the multiple of real time.
#include "desktop/framesurface.h"
#include "host/presenter.h"
#include "video/frame.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {
constexpr double kRealTimeCyclesPerSecond = 50.0 * kCyclesPerFrame; // PAL: 50 frames a second

void reportFrames(benchmark::State& state) {
    const double cycles = double(state.iterations()) * kCyclesPerFrame;
    state.counters["cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(cycles / kRealTimeCyclesPerSecond, benchmark::Counter::kIsRate);
}

void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "orvanel_desktop_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A frame with every column and row different, as the painters leave it.
void paintTestFrame(uint16_t* pixels, uint16_t pitch) {
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            pixels[y * pitch + x] = uint16_t((x * 7 + y * 131) & 0x7FFF);
}
} // namespace

// Emulation thread: publish hands over the painted slot, the next lock follows.
static void BM_DesktopPublishFrame(benchmark::State& state) {
    ensureGuiApplication();
    FrameSurface surface;
    uint16_t* pixels = nullptr;
    uint16_t pitch = 0;
    surface.lock(pixels, pitch);
    for (auto _ : state) {
        surface.publish();
        surface.lock(pixels, pitch);
        benchmark::DoNotOptimize(pixels);
        benchmark::DoNotOptimize(&surface.takeNewestFrame()); // the widget's side of the swap
    }
    reportFrames(state);
}
BENCHMARK(BM_DesktopPublishFrame);

// GUI thread: the newest frame drawn scaled into the client area, as the
// picture widget's repaint does (a raster backing store).
static void BM_DesktopScaleFrame(benchmark::State& state) {
    ensureGuiApplication();
    const bool linear = state.range(0) != 0;
    const int width = int(state.range(1)), height = int(state.range(2));
    FrameSurface surface;
    uint16_t* pixels = nullptr;
    uint16_t pitch = 0;
    surface.lock(pixels, pitch);
    paintTestFrame(pixels, pitch);
    surface.publish();
    QImage client(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRectF target(0, 0, width, height);
    for (auto _ : state) {
        const QImage& frame = surface.takeNewestFrame();
        QPainter painter(&client);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, linear);
        painter.drawImage(target, frame);
        painter.end();
        benchmark::DoNotOptimize(client.constBits());
    }
    reportFrames(state);
}
BENCHMARK(BM_DesktopScaleFrame)
    ->ArgNames({"linear", "w", "h"})
    ->Args({1, 736, 542})
    ->Args({0, 736, 542})
    ->Args({1, 800, 600})
    ->UseRealTime() // the raster engine may scale on worker threads
    ->Unit(benchmark::kMicrosecond);
