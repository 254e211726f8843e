// The one dispatcher of the menu's command ids and the sequences behind them,
// shared by every front end; each front end only shows what it is asked to
// (its dialogs, the title, the check marks) and brings its own quit and
// About box.
#include "core/machine.h"
#include "core/romfiles.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "host/apptext.h"
#include "host/frontend.h"
#include "host/monitorconsole.h"
#include "host/presenter.h"
#include "host/seam.h"
#include "orvanel_version.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr FileChoice kProgramChoice = {
    "C64 file (T64,D64,G64,PRG,P00) ", {"T64", "D64", "G64", "PRG", "P00"}, 5};
constexpr FileChoice kDiskChoice = {"C64 Disk image (D64,G64) ", {"D64", "G64"}, 2};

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
        frontend::postQuit();
        break;
    case ID_RESET:
        resetMachine(); // stops the emulation thread first
        startEmulation();
        break;
    case ID_RUN:
        if (!machineReady.load(std::memory_order_acquire)) resetMachine();
        if (!emulationRunning.load(std::memory_order_acquire)) monitorBeforeResume();
        startEmulation(); // nothing while the thread runs
        break;
    case ID_DEBUG_C64: openDebuggerReady(cpuC64); break;
    case ID_DEBUG_1541: openDebuggerReady(cpu1541); break;
    case ID_INSERT_DISK: insertDiskImage(); break;
    case ID_JOY_PORT2: selectJoystickPort(2); break;
    case ID_JOY_PORT1: selectJoystickPort(1); break;
    case ID_ABOUT: frontend::showAboutBox(); break; // the emulation keeps running behind it
    default:
        // The option rows change their flags while the emulation runs.
        if (const MenuItem* item = findMenuItem(id); item && item->flag) {
            std::atomic<bool>& flag = this->*item->flag;
            const bool on = !flag.load(std::memory_order_relaxed);
            flag.store(on, std::memory_order_relaxed);
            frontend::setMenuCheck(id, on);
        }
        break; // anything else is not a menu command
    }
}

void CEmuApp::syncMenuChecks() {
    for (const MenuItem& item : menuItems())
        if (item.checkable) frontend::setMenuCheck(item.id, menuItemChecked(item));
}

void CEmuApp::updateTitle() {
    std::snprintf(titleText, sizeof titleText, "%s - v%s [%d%%]", ORVANEL_NAME, ORVANEL_VERSION,
                  int(presenter.speedPercent.load(std::memory_order_relaxed)));
    frontend::showTitle(titleText);
}

void CEmuApp::autoLoad() {
    stopEmulation();
    const std::string path = frontend::chooseFile(kProgramChoice);
    if (path.empty()) {
        startEmulation(); // cancelled: no reset, nothing typed
        return;
    }
    if (const LoadResult loaded = autoLoadFile(path); !loaded) {
        // Refused before the reset: the machine goes on as it was.
        startEmulation();
        host.notices->messageBox(loaded.notice().c_str(), "Error");
    }
}

void CEmuApp::insertDiskImage() {
    stopEmulation();
    const std::string path = frontend::chooseFile(kDiskChoice);
    const LoadResult inserted = path.empty() ? LoadResult() : insertDiskFile(path);
    startEmulation(); // refused, the previous disk stays in the drive
    if (!inserted) host.notices->messageBox(inserted.notice().c_str(), "Error");
}

void CEmuApp::showStartNotices() {
    const std::vector<std::string> missing = replacedRomNames();
    auto isMissing = [&](const char* name) {
        return std::find(missing.begin(), missing.end(), name) != missing.end();
    };
    // Without the KERNAL the stand-in's own screen names every missing file.
    if (isMissing("C1541.rom") && !isMissing("Kernal.rom") && host.notices)
        host.notices->messageBox(kDriveRomMissingText, ORVANEL_NAME);
}

void CEmuApp::openDebugger(CPU6510& cpu) {
    // A breakpoint's queued notice can arrive while a debugger is up (its
    // modal loop runs the queue); that one already shows the stopped machine.
    static bool showing = false;
    if (showing) return;
    showing = true;
    stopEmulation();
    frontend::showDebugger(cpu);
    showing = false;
    monitorBeforeResume(); // breakpoints set in the window take effect
    startEmulation();
}
