// The host seam: what the machine needs of a platform besides the clock
// (host/hostclock.h). Each front end installs its implementations at start;
// the headless runner and the tests install in-memory ones.
#pragma once
#include <cstdint>

// The picture: a 368 x 271 surface of A1R5G5B5 pixels (bit 15 always 0) that
// the painters write while it is locked. The presenter (host/presenter.h)
// drives it once per frame end: publish the painted frame, present it, lock
// the next. Whatever a device needs besides (a lost device, its drawing
// state, a scaling filter's numbering) stays inside the surface.
struct SurfaceRect {
    int32_t left, top, right, bottom;
};

// Where the frame is shown, in window pixels: `destination` inside
// `viewport`; full screen, the rest of the viewport is black.
struct FramePlacement {
    SurfaceRect destination, viewport;
    bool blackAround;
};

class VideoSurface {
  public:
    virtual ~VideoSurface() = default;
    // Makes whatever shows frames in this window (full screen: an 800 x 600
    // picture). false: nothing can be shown; what was made stays until release.
    virtual bool create(void* window, bool fullScreen) = 0;
    virtual void release() = 0; // harmless when nothing was made
    // The frame's pixels until publish; the pitch is in pixels.
    virtual bool lock(uint16_t*& pixels, uint16_t& pitchInPixels) = 0;
    // Ends the lock: the painted frame becomes the newest finished one.
    virtual void publish() = 0;
    // Shows the newest finished frame. false: the surface cannot show
    // frames now (e.g. a lost device not back yet) and this frame end is
    // skipped: no pacing, no sound block.
    virtual bool present(const FramePlacement& placement) = 0;
    // Scaling, linear or point. F12 calls it on the window thread while the
    // emulation thread may be presenting.
    virtual void setFilter(bool linear) = 0;
    // Windowed: the client area the frame is placed in.
    virtual bool clientSize(int32_t& width, int32_t& height) = 0;
    // The newest finished frame as 368 x 271 packed pixels, the emulation
    // thread stopped (the screenshot). false: the surface cannot give it.
    virtual bool copyNewestFrame(uint16_t* pixels) {
        (void)pixels;
        return false;
    }
};

// The sound: a ring of 44 100 Hz signed 16-bit mono samples that the device
// plays in a loop from its play cursor. The sound output (sound/soundout.h)
// writes each frame's block into the ring ahead of the cursor and reads the
// cursor to keep its lead; when nothing new arrives the old content plays
// again. Stop keeps the cursor and the content; play continues from there.
// stop() may be called by the window thread while the emulation thread
// writes or plays: an implementation must allow that. The sound output
// closes the stream when it is destroyed at exit, so the stream must outlive
// it (or the front end calls soundOut.release() first). host/audioring.h has
// a ready-made ring for a device that pulls samples from a callback.
class AudioStream {
  public:
    virtual ~AudioStream() = default;
    // Opens the device with a stopped ring of ringBytes bytes, cursor at 0.
    // false: no sound for the run (what was made stays until close).
    virtual bool open(void* window, uint32_t ringBytes) = 0;
    virtual void close() = 0;
    virtual bool playCursor(uint32_t& offset) = 0; // byte offset being played
    // Copies `bytes` bytes of samples into the ring from `offset` on,
    // wrapping at its end. false: nothing was written, the block is lost.
    virtual bool write(uint32_t offset, const void* samples, uint32_t bytes) = 0;
    virtual bool play() = 0; // looping; restarts after stop
    virtual void stop() = 0;
};

// Joystick position as the platform's joystick call reports it.
struct JoystickPosition {
    uint32_t x = 32767, y = 32767; // 0..65535
    uint32_t buttons = 0;
};

class HostInput {
  public:
    virtual ~HostInput() = default;
    virtual bool readJoystick(JoystickPosition& position) = 0; // false: no joystick
    virtual bool rightShiftDown() = 0;
};

// What the machine tells the user: message boxes and the window title, and
// the calls it leaves to the window thread.
class HostNotices {
  public:
    virtual ~HostNotices() = default;
    virtual void messageBox(const char* text, const char* caption) = 0;
    virtual void speedChanged() = 0; // the title should be rewritten (queued to the GUI thread)
    virtual void debugOutput(const char* text) = 0;
    // Runs `call` later on the window thread; the emulation thread posts it
    // and goes on. A host without a window thread drops it.
    virtual void queueOnWindowThread(void (*call)()) { (void)call; }
};

struct HostSeam {
    VideoSurface* video = nullptr;
    AudioStream* audio = nullptr;
    HostInput* input = nullptr;
    HostNotices* notices = nullptr;
};

extern HostSeam host; // filled by the front end before the machine starts
