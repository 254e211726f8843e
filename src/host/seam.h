// The host seam: what the machine needs of a platform besides the clock
// (host/hostclock.h). Each front end installs its implementations at start;
// the headless runner and the tests install in-memory ones.
#pragma once
#include <cstdint>

// The picture: a 368 x 271 surface of A1R5G5B5 pixels that the painters
// write while it is locked. unlock publishes the finished frame.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    virtual bool lock(uint16_t*& pixels, uint16_t& pitchInPixels) = 0;
    virtual void unlock() = 0;
    virtual bool present() = 0;            // show the newest published frame
    virtual void setFilter(bool linear) = 0; // linear or point scaling
    virtual bool deviceLost() { return false; }
};

// The looping sound buffer: a fixed byte size with a play cursor.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual uint32_t size() = 0;
    virtual bool playCursor(uint32_t& play, uint32_t& write) = 0;
    // Hands out up to two regions of the ring for [offset, offset + bytes).
    virtual bool lockRegion(uint32_t offset, uint32_t bytes, void*& p1, uint32_t& n1, void*& p2,
                            uint32_t& n2) = 0;
    virtual bool unlockRegion(void* p1, uint32_t n1, void* p2, uint32_t n2) = 0;
    virtual bool play() = 0;
    virtual bool stop() = 0;
    virtual bool restore() { return true; } // after a lost buffer
    virtual bool lost() { return false; }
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

// What the machine tells the user: message boxes and the window title.
class HostNotices {
public:
    virtual ~HostNotices() = default;
    virtual void messageBox(const char* text, const char* caption) = 0;
    virtual void speedChanged() = 0; // the title should be rewritten (queued to the GUI thread)
    virtual void debugOutput(const char* text) = 0;
};

struct HostSeam {
    VideoSurface* video = nullptr;
    AudioStream* audio = nullptr;
    HostInput* input = nullptr;
    HostNotices* notices = nullptr;
};

extern HostSeam host; // filled by the front end before the machine starts
