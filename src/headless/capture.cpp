/*
 * Connects the headless video, audio, input and notices to the host seam and writes captured
 * output to disk. A screenshot is copied out of the headless video into a tightly packed buffer,
 * widened to RGB and passed to libpng row by row. The WAV calls only forward to the headless audio
 * stream, which owns the file.
 */
#include "headless/capture.h"

#include "headless/headless_input.h"
#include "headless/headless_seam.h"
#include "host/hostclock.h"
#include "host/pngfile.h"
#include "host/presenter.h"
#include "sound/soundout.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

HeadlessNotices& headlessNotices() {
    static HeadlessNotices* notices = new HeadlessNotices;
    return *notices;
}

void HeadlessNotices::messageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void HeadlessNotices::debugOutput(const char* text) {
    std::fputs(text, stderr);
}

void installHeadlessSeam() {
    static VirtualClock* clock = new VirtualClock;
    setHostClock(clock);
    host.video = &headlessVideo();
    host.audio = &headlessAudio();
    host.input = &headlessInput;
    host.notices = &headlessNotices();
    static bool opened = false; // the window and the sound device exist once per run
    if (opened) return;
    opened = true;
    presenter.initialize(nullptr);
    soundOut.init(nullptr);
}

namespace {
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every return path, including the one after a libpng error; png_destroy_write_struct
    // accepts a null png.
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};
} // namespace

bool writeFramePng(const std::string& path, const uint16_t* pixels, uint32_t pitchInPixels) {
    const std::vector<uint8_t> rgb = frameToRgb(pixels, pitchInPixels);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file) return false;
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    // libpng reports errors by jumping back here. The buffer, file and writer are all constructed
    // before this point, so returning false still releases each of them.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file.get());
    png_set_IHDR(w.png, w.info, kFrameWidth, kFrameHeight, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < kFrameHeight; ++y)
        png_write_row(w.png, &rgb[size_t(y) * kFrameWidth * 3]);
    png_write_end(w.png, nullptr);
    // The deleter drops the result of fclose, so flushing here is what lets a failed write of
    // buffered data reach the caller.
    return std::fflush(file.get()) == 0;
}

bool writeScreenshotPng(const std::string& path) {
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight);
    headlessVideo().copyLastFrame(frame.data());
    return writeFramePng(path, frame.data(), kFrameWidth);
}

bool startWavCapture(const std::string& path) {
    return headlessAudio().startCapture(path);
}

bool finishWavCapture() {
    return headlessAudio().finishCapture();
}
