// The one dispatcher of the menu's command ids, shared by every front end;
// each front end only brings its own quit and About box.
#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"

namespace {
void openDebuggerReady(CPU6510& cpu) {
    if (!machineReady.load(std::memory_order_acquire)) theApp.resetMachine();
    theApp.openDebugger(cpu);
}
} // namespace

void CEmuApp::menuCommand(uint16_t id) {
    switch (id) {
    case ID_AUTOLOAD: autoLoad(); break;
    case ID_QUIT:
        stopEmulation();
        postQuit();
        break;
    case ID_RESET:
        resetMachine(); // stops the emulation thread first
        startEmulation();
        break;
    case ID_RUN:
        if (!machineReady.load(std::memory_order_acquire)) resetMachine();
        startEmulation(); // nothing while the thread runs
        break;
    case ID_DEBUG_C64: openDebuggerReady(cpuC64); break;
    case ID_DEBUG_1541: openDebuggerReady(cpu1541); break;
    case ID_INSERT_DISK: insertDiskImage(); break;
    case ID_JOY_PORT2: selectJoystickPort(2); break;
    case ID_JOY_PORT1: selectJoystickPort(1); break;
    case ID_ABOUT:
        showAboutBox();
        break; // the emulation keeps running behind it
    // The toggles change their flags while the emulation runs.
    case ID_FAST_DISK: fastDiskAccess = toggleMenuCheck(id); break;
    case ID_LIMIT_FPS: limitFps = toggleMenuCheck(id); break;
    case ID_DISABLE_SPRITE_COLLISION: disableSpriteCollision = toggleMenuCheck(id); break;
    default: break; // not a menu command
    }
}

void CEmuApp::syncMenuChecks() {
    setMenuCheck(ID_FAST_DISK, fastDiskAccess);
    setMenuCheck(ID_LIMIT_FPS, limitFps);
    setMenuCheck(ID_DISABLE_SPRITE_COLLISION, disableSpriteCollision);
    const std::atomic<uint8_t>* target = joystickTarget.load(std::memory_order_relaxed);
    if (target) {
        setMenuCheck(ID_JOY_PORT1, target == &joystickPort1);
        setMenuCheck(ID_JOY_PORT2, target == &joystickPort2);
    }
}
