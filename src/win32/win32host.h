// The Windows program's seam: the Direct3D 9 surface, the DirectSound stream,
// joystick and Shift state, message boxes and the title message, the
// performance-counter clock; and the main window's procedure.
#pragma once
#include "host/diagnostics.h"
#include "host/hostclock.h"
#include "host/seam.h"

#include <cstring>
#include <string>

#include <windows.h>

#include <mmsystem.h>

#include <d3d9.h>
#include <dsound.h>

// The frame as a 368 x 271 A1R5G5B5 managed texture, kept locked while the
// VIC paints, drawn as one quad over the window (or centred in 800 x 600).
// The lost-device protocol, the drawing state and the filter's numbering
// are its own.
class Direct3DSurface : public VideoSurface {
  public:
    bool create(void* window, bool fullScreen) override;
    void release() override;
    // A failed lock after the first since create is reported in a message box.
    bool lock(uint16_t*& pixels, uint16_t& pitchInPixels) override;
    void publish() override;
    bool present(const FramePlacement& placement) override;
    void setFilter(bool linear) override;
    bool clientSize(int32_t& width, int32_t& height) override;
    bool copyNewestFrame(uint16_t* pixels) override;

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* frameTexture = nullptr;
    D3DPRESENT_PARAMETERS presentParams = {};
    HWND targetWindow = nullptr;
    DWORD behaviourFlags = 0; // the vertex-processing attempt that created the device
    bool deviceLost = false;  // the last Present found the device lost

  private:
    friend struct DeviceAccess;
    bool createFrameTexture();
    void applyRenderStates();
    void applySamplerFilter();
    bool resetDevice();

    bool linearFilter = true;
    uint16_t* lockedPixels = nullptr; // the frame being painted, until publish
    uint16_t lockedPitch = 0;
    bool renderStatesPending = true; // the fixed state follows the first filter
    bool firstLock = true;
};

// The frame as the quad the device draws: the destination's corners in clip
// space of the viewport, with texture coordinates offset by half a texel.
struct FrameQuad {
    float x[4], y[4], u[4], v[4]; // top left, top right, bottom right, bottom left
};
FrameQuad frameQuad(const FramePlacement& placement);

// What TestCooperativeLevel says matters to a lost device.
enum class Cooperation : uint8_t { ready, lost, notReset };

// The lost-device protocol before a frame is drawn, once a Present found the
// device lost: still lost, wait 100 ms and ask once more, and skip the frame
// if it still is; ready to be reset, reset it (skip the frame if that fails).
// `Device` answers cooperation() and reset().
template <typename Device> bool deviceReadyToDraw(bool lost, Device& device) {
    if (!lost) return true;
    Cooperation state = device.cooperation();
    if (state == Cooperation::lost) {
        hostClock().sleepMs(100);
        state = device.cooperation();
        if (state == Cooperation::lost) return false;
    }
    return state != Cooperation::notReset || device.reset();
}

// One looping secondary buffer of 16-bit mono samples at 44 100 Hz. The
// buffer methods may be called from both threads.
class DirectSoundStream : public AudioStream {
  public:
    bool open(void* window, uint32_t ringBytes) override;
    void close() override;
    bool playCursor(uint32_t& offset) override;
    bool write(uint32_t offset, const void* samples, uint32_t bytes) override;
    bool play() override;
    void stop() override;

    IDirectSound* directSound = nullptr;
    IDirectSoundBuffer* primaryBuffer = nullptr;
    IDirectSoundBuffer* streamBuffer = nullptr;
};

// A block into a looping DirectSound buffer: a lost buffer is restored and
// locked once more (still lost, or any other failure: the block is lost); a
// failed unlock goes to the diagnostic channel. `Buffer` has the Lock,
// Unlock and Restore of IDirectSoundBuffer.
template <typename Buffer>
bool writeLoopingBuffer(Buffer& buffer, uint32_t offset, const void* samples, uint32_t bytes) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT r = buffer.Lock(offset, bytes, &p1, &n1, &p2, &n2, 0);
    if (r == DSERR_BUFFERLOST) {
        buffer.Restore();
        r = buffer.Lock(offset, bytes, &p1, &n1, &p2, &n2, 0);
    }
    if (FAILED(r)) return false;
    const auto* in = static_cast<const uint8_t*>(samples);
    n1 = n1 < bytes ? n1 : bytes;
    n2 = n2 < bytes - n1 ? n2 : bytes - n1;
    if (p1 && n1) std::memcpy(p1, in, n1);
    if (p2 && n2) std::memcpy(p2, in + n1, n2);
    if (FAILED(buffer.Unlock(p1, n1, p2, n2))) {
        hostDiagnostic("unlock failed\n");
        return false;
    }
    return true;
}

class WinInput : public HostInput {
  public:
    bool readJoystick(JoystickPosition& position) override; // joyGetPos of the first stick
    bool rightShiftDown() override;                         // GetKeyState(VK_RSHIFT)
};

class WinNotices : public HostNotices {
  public:
    void messageBox(const char* text, const char* caption) override;
    void speedChanged() override;                      // WM_USER to the main window
    void queueOnWindowThread(void (*call)()) override; // WM_APP to the main window
    void debugOutput(const char* text) override;
};

class PerformanceClock : public HostClock {
  public:
    uint64_t ticks() override;
    uint64_t ticksPerSecond() override;
    void sleepMs(uint32_t ms) override;
};

namespace win32 {
extern HINSTANCE appInstance; // the program's module, for its resources
extern HWND mainWindow;       // null until createMainWindow

// The program: the window, the ROMs, the reset and the message loop until
// WM_QUIT. 1 when no window could be made.
int run(HINSTANCE instance);
// Handles every queued message; true once WM_QUIT was among them.
bool pumpMessages();

// orvanel.ini beside orvanel.exe: read into the machine and the session
// before the window is made (a notice when it was damaged: the defaults
// are used), written at the end of the run.
std::string settingsFile();
std::string loadSettings();
void saveSettings();

// Fills `host` and the clock with the Windows implementations.
void installSeam();
Direct3DSurface& surface();
DirectSoundStream& soundStream();

LRESULT CALLBACK mainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace win32
