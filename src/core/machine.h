// CEmuApp: the application object. Its machine half (clock, reset, thread
// hand-over, loaders' sequence, option flags) lives in the core; its window
// half is declared here and defined by whichever front end is linked in.
#pragma once
#include "core/loadresult.h"

#include <atomic>
#include <cstdint>
#include <string>

class CPU6510;

// Handshake between the window thread and the emulation thread.
extern std::atomic<bool> emulationRunning;
extern std::atomic<bool> emulationThreadActive;
extern std::atomic<bool> machineReady;
extern uint16_t lineCycle; // cycle within the raster line; touched only by the clocking thread

// Menu command ids (menu resource 102).
enum : uint16_t {
    ID_AUTOLOAD = 40001,
    ID_QUIT = 40002,
    ID_RESET = 40003,
    ID_RUN = 40004,
    ID_DEBUG_C64 = 40005,
    ID_DEBUG_1541 = 40007,
    ID_INSERT_DISK = 40008,
    ID_JOY_PORT2 = 40009,
    ID_JOY_PORT1 = 40010,
    ID_ABOUT = 40011,
    ID_FAST_DISK = 40012,
    ID_LIMIT_FPS = 40013,
    ID_DISABLE_SPRITE_COLLISION = 40014,
};

class CEmuApp {
  public:
    CEmuApp();
    ~CEmuApp();
    CEmuApp(const CEmuApp&) = delete;
    CEmuApp& operator=(const CEmuApp&) = delete;

    // ---- machine operations (core) ----
    void clockStep();
    void resetMachine();
    void debugStep(CPU6510& cpu, bool singleCycle);
    void emulationLoop();
    void startEmulation();
    void stopEmulation();
    void loadRoms();
    void selectJoystickPort(int port); // pointer half here; the check marks are the front end's
    void queueTypedText(const char* text);
    void typeNextKey();
    void pollJoystick();
    // The Auto Load sequence after the file choice. The file is judged
    // first: refused, the machine is left as it was.
    LoadResult autoLoadFile(const std::string& path);
    // Its second half, with the machine booted: load or mount by extension
    // and queue the start command (the emulation thread held meanwhile).
    LoadResult autostartProgram(const std::string& path);
    LoadResult checkAutostartFile(const std::string& path); // judged only, nothing changes
    // Insert disk image after the file choice; refused, the disk in the
    // drive stays.
    LoadResult insertDiskFile(const std::string& path);
    LoadResult checkDiskFile(const std::string& path); // judged only

    // ---- window operations (defined by the front end: link-time seam) ----
    int run(void* instance);
    int createMainWindow();
    bool pumpMessages();
    void destroyMainWindow();
    void fitClientArea(int width, int height);
    void updateTitle();
    bool toggleMenuCheck(uint16_t id);
    void setMenuCheck(uint16_t id, bool checked);
    void openDebugger(CPU6510& cpu);
    void autoLoad();
    void insertDiskImage();
    void postQuit();     // end the message loop
    void showAboutBox(); // modal; the emulation keeps running

    // The menu's commands (host-neutral, src/host/commands.cpp).
    void menuCommand(uint16_t id);
    void syncMenuChecks(); // check marks from the flags, e.g. on a fresh menu
    // Windows only: the main window's message handling (window handle,
    // message, WPARAM, LPARAM -> LRESULT), called by its window procedure.
    intptr_t handleMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    // ---- fields (Part order) ----
    void* hInstance = nullptr;
    void* hWnd = nullptr;
    std::atomic<bool> fullScreen{false};
    std::atomic<bool> smoothScaling{true};
    std::atomic<bool> limitFps{true};
    std::atomic<bool> disableSpriteCollision{false};
    std::atomic<bool> idRegistersEnabled{true};
    std::atomic<bool> fastDiskAccess{true};
    // Typed text, last character first. The main thread fills typedText
    // only while no typeNextKey can be reading it (typingKey clear after
    // the count was withdrawn), then publishes the count.
    std::atomic<uint16_t> typedTextCount{0};
    uint8_t typedText[80] = {};
    std::atomic<bool> typingKey{false}; // typeNextKey is between its count load and its take
    std::atomic<std::atomic<uint8_t>*> joystickTarget{nullptr};
    std::atomic<uint8_t> joystickPort1{0};
    std::atomic<uint8_t> joystickPort2{0};

    // Cycle at which the emulation thread stops by itself (0 = never);
    // lets the headless runner end a run at an exact cycle so runs repeat.
    std::atomic<uint64_t> stopAtCycle{0};
    uint64_t machineCycles = 0; // machine cycles since the last reset's warm-up
    // Optional per-cycle check of the headless runner (e.g. "CPU jumped to
    // itself"); returning true stops the emulation thread after that cycle.
    bool (*runWatch)() = nullptr;
    // Headless runner: a write to $D7FF ends the run with its value.
    bool exitOnD7ff = false;
    int d7ffValue = -1;

    // The emulation thread runs the machine in slices: each ends after the
    // cycle of a frame end, at the stop cycle, or after the cycle in which
    // the machine stopped itself. Stop requests from other threads are seen
    // between slices, so no per-cycle check of them is needed.
    bool inEmulationThread = false; // the frame end's work runs only there
    uint64_t sliceEnd = 0;
    void endSliceAfterThisCycle() { sliceEnd = machineCycles + 1; }
};

extern CEmuApp theApp;
extern char titleText[256];
