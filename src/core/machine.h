// CEmuApp: the application object: clock, reset, thread hand-over, the
// loaders' sequence, the menu's commands and the option flags. What it needs
// of a window is the front end's (host/frontend.h).
#pragma once
#include "core/loadresult.h"
#include "host/menu.h"

#include <atomic>
#include <cstdint>
#include <string>

class CPU6510;

// Handshake between the window thread and the emulation thread.
extern std::atomic<bool> emulationRunning;
extern std::atomic<bool> emulationThreadActive;
extern std::atomic<bool> machineReady;
extern uint16_t lineCycle; // cycle within the raster line; touched only by the clocking thread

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

    // The menu's commands and sequences (host-neutral, src/host/commands.cpp).
    void menuCommand(uint16_t id);
    void syncMenuChecks(); // check marks from the flags, e.g. on a fresh menu
    void updateTitle();    // "<name> - v<version> [<speed>%]" into titleText, then shown
    void autoLoad();       // stop, choose a file, then autoLoadFile (or resume)
    void insertDiskImage();
    void openDebugger(CPU6510& cpu); // stop, show the debugger, resume
    // Starts the emulation thread again after a command held it, unless
    // the user paused the machine.
    void resumeEmulation();
    void setPaused(bool on); // Pause: the emulation thread stops (or runs on)
    // The state files: the dialogs, and the one quick slot beside the settings.
    void saveStateAs();
    void loadStateFrom();
    void quickSaveState();
    void quickLoadState();
    void saveScreenshot(); // a numbered PNG in the current folder
    void chooseRomFolder();
    // A file dropped on the window: Auto Load, or with Shift held a disk
    // image is only inserted.
    void dropFile(const std::string& path, bool shiftHeld);
    void openRecentFile(int index); // File / Recent, 0 = newest
    // Auto Load of a named file (the command line's, a dropped or a recent
    // one); refused, the error box and the machine runs on as it was.
    void autoLoadNamedFile(const std::string& path);
    // After loadRoms at start: what a user must know about the ROM images
    // (the GUIs' message box; the runner has its own stderr lines).
    void showStartNotices();

    // ---- fields ----
    std::atomic<bool> fullScreen{false};
    std::atomic<bool> smoothScaling{true};
    std::atomic<bool> paused{false};         // Pause: the emulation thread held
    std::atomic<bool> warp{false};           // unthrottled and silent, whatever Limit FPS says
    std::atomic<bool> integerScaling{false}; // windowed: whole multiples of the frame only
    // Menu options: their starting values are the menu table's defaults
    // (host/menu.cpp), written in by the constructor.
    std::atomic<bool> limitFps{false};
    std::atomic<bool> disableSpriteCollision{false};
    std::atomic<bool> fastDiskAccess{false};
    std::atomic<bool> idRegistersEnabled{true};
    std::atomic<bool> newCia{false}; // both CIAs are 6526A; kept across resets
    // The mouse as the light pen: the option, and the button held over the
    // picture at a frame-buffer column and row (written by the window thread).
    std::atomic<bool> lightPenMouse{false};
    std::atomic<bool> mousePenDown{false};
    std::atomic<int32_t> mousePenColumn{0};
    std::atomic<int32_t> mousePenRow{0};
    std::atomic<bool> sid8580{false}; // the SID is an 8580, not a 6581; kept across resets
    // Typed text, last character first. The main thread fills typedText
    // only while no typeNextKey can be reading it (typingKey clear after
    // the count was withdrawn), then publishes the count.
    std::atomic<uint16_t> typedTextCount{0};
    uint8_t typedText[80] = {};
    std::atomic<bool> typingKey{false}; // typeNextKey is between its count load and its take
    std::atomic<std::atomic<uint8_t>*> joystickTarget{nullptr};
    // Joystick lines of the control ports as labelled: port 1 is read at
    // $DC01, port 2 at $DC00.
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
