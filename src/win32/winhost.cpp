#include "core/machine.h"
#include "host/diagnostics.h"
#include "host/monitorconsole.h"
#include "win32host.h"

#include <mmsystem.h>

bool WinInput::readJoystick(JoystickPosition& position) {
    JOYINFO info;
    if (joyGetPos(JOYSTICKID1, &info) != JOYERR_NOERROR) return false;
    position.x = info.wXpos;
    position.y = info.wYpos;
    position.buttons = info.wButtons;
    return true;
}

// Both Shift keys arrive as VK_SHIFT; the key state tells the right one apart.
bool WinInput::rightShiftDown() {
    return GetKeyState(VK_RSHIFT) < 0;
}

void WinNotices::messageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

// The title is written on the window thread only.
void WinNotices::speedChanged() {
    PostMessageA(win32::mainWindow, WM_USER, 0, 0);
}

// The call travels in lParam; the window procedure makes it.
void WinNotices::queueOnWindowThread(void (*call)()) {
    PostMessageA(win32::mainWindow, WM_APP, 0, reinterpret_cast<LPARAM>(call));
}

void WinNotices::debugOutput(const char* text) {
    OutputDebugStringA(text);
}

uint64_t PerformanceClock::ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

uint64_t PerformanceClock::ticksPerSecond() {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) return 0;
    return uint64_t(frequency.QuadPart);
}

void PerformanceClock::sleepMs(uint32_t ms) {
    Sleep(ms);
}

namespace win32 {
namespace {
// On the heap for the whole process: the static machine objects may still
// reach them while they are destroyed at exit.
struct Seam {
    Direct3DSurface video;
    DirectSoundStream audio;
    WinInput input;
    WinNotices notices;
    PerformanceClock clock;
};
Seam& seam() {
    static Seam* instance = new Seam;
    return *instance;
}
} // namespace

void installSeam() {
    Seam& s = seam();
    host.video = &s.video;
    host.audio = &s.audio;
    host.input = &s.input;
    host.notices = &s.notices;
    hostDiagnosticsOpen.store(true,
                              std::memory_order_relaxed); // a debugger shows them, nobody else
    setHostClock(&s.clock);
    installMonitorStopNotice(); // a breakpoint hit opens the debugger
}

Direct3DSurface& surface() {
    return seam().video;
}

DirectSoundStream& soundStream() {
    return seam().audio;
}
} // namespace win32
