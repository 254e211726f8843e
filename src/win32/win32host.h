// The Windows program's seam: the Direct3D 9 surface, the DirectSound stream,
// joystick and Shift state, message boxes and the title message, the
// performance-counter clock; and the main window's procedure.
#pragma once
#include "host/hostclock.h"
#include "host/seam.h"

#include <string>

#include <windows.h>

#include <mmsystem.h>

#include <d3d9.h>
#include <dsound.h>

// The frame as a 368 x 271 A1R5G5B5 managed texture, kept locked while the
// VIC paints, drawn as one quad over the window (or centred in 800 x 600).
class Direct3DSurface : public VideoSurface {
  public:
    bool create(void* window, bool fullScreen) override;
    void release() override;
    bool lock(uint16_t*& pixels, uint16_t& pitchInPixels) override;
    void unlock() override;
    void setFilter(bool linear) override;
    void applyRenderStates() override;
    SurfaceResult testCooperativeLevel() override;
    bool resetDevice() override;
    bool clientSize(int32_t& width, int32_t& height) override;
    bool beginScene(bool clearToBlack) override;
    void drawFrame(const FrameQuad& quad) override;
    SurfaceResult endSceneAndPresent() override;

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* frameTexture = nullptr;
    D3DPRESENT_PARAMETERS presentParams = {};
    HWND targetWindow = nullptr;
    DWORD behaviourFlags = 0; // the vertex-processing attempt that created the device

  private:
    bool createFrameTexture();
};

// One looping secondary buffer of 16-bit mono samples at 44 100 Hz. The
// buffer methods may be called from both threads.
class DirectSoundStream : public AudioStream {
  public:
    bool open(void* window, uint32_t ringBytes) override;
    void close() override;
    bool playCursor(uint32_t& offset) override;
    Result lock(uint32_t offset, uint32_t bytes, void*& p1, uint32_t& n1, void*& p2,
                uint32_t& n2) override;
    bool unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override;
    bool restore() override;
    bool play() override;
    void stop() override;

    IDirectSound* directSound = nullptr;
    IDirectSoundBuffer* primaryBuffer = nullptr;
    IDirectSoundBuffer* streamBuffer = nullptr;
};

class WinInput : public HostInput {
  public:
    bool readJoystick(JoystickPosition& position) override; // joyGetPos of the first stick
    bool rightShiftDown() override;                         // GetKeyState(VK_RSHIFT)
};

class WinNotices : public HostNotices {
  public:
    void messageBox(const char* text, const char* caption) override;
    void speedChanged() override; // WM_USER to the main window
    void debugOutput(const char* text) override;
};

class PerformanceClock : public HostClock {
  public:
    uint64_t ticks() override;
    uint64_t ticksPerSecond() override;
    void sleepMs(uint32_t ms) override;
};

namespace win32 {
// Fills `host` and the clock with the Windows implementations.
void installSeam();
Direct3DSurface& surface();
DirectSoundStream& soundStream();

LRESULT CALLBACK mainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace win32
