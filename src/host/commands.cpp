// The one dispatcher of the menu's command ids and the sequences behind them,
// shared by every front end; each front end only shows what it is asked to
// (its dialogs, the title, the check marks) and brings its own quit and
// About box.
#include "core/machine.h"
#include "core/romfiles.h"
#include "core/savestate.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "host/apptext.h"
#include "host/frontend.h"
#include "host/monitorconsole.h"
#include "host/pngfile.h"
#include "host/presenter.h"
#include "host/seam.h"
#include "host/session.h"
#include "orvanel_version.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {
constexpr FileChoice kProgramChoice = {
    "C64 file (T64,D64,G64,PRG,P00) ", {"T64", "D64", "G64", "PRG", "P00"}, 5};
constexpr FileChoice kDiskChoice = {"C64 Disk image (D64,G64) ", {"D64", "G64"}, 2};
constexpr FileChoice kStateChoice = {"Orvanel state (OVS) ", {"OVS"}, 1};

void openDebuggerReady(CPU6510& cpu) {
    if (!machineReady.load(std::memory_order_acquire)) theApp.resetMachine();
    theApp.openDebugger(cpu);
}

void showError(const std::string& text) {
    if (host.notices) host.notices->messageBox(text.c_str(), "Error");
}

// A commanded start of the machine ends a pause.
void leavePause() {
    if (!theApp.paused.load(std::memory_order_relaxed)) return;
    theApp.paused.store(false, std::memory_order_relaxed);
    frontend::setMenuCheck(ID_PAUSE, false);
    theApp.updateTitle();
}

bool hasExtension(const std::string& path, const char* upper) {
    std::string e = std::filesystem::path(path).extension().string();
    for (char& c : e)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return e == std::string(".") + upper;
}

// A name typed without the extension gets it.
std::string withExtension(const std::string& path, const char* extension) {
    if (path.empty() || std::filesystem::path(path).has_extension()) return path;
    return path + "." + extension;
}

void showRecentFiles() {
    for (int i = 0; i < kRecentFileCount; ++i) {
        const bool used = size_t(i) < session.recentFiles.size();
        frontend::setMenuText(uint16_t(ID_RECENT_FIRST + i),
                              used ? std::to_string(i + 1) + " " + session.recentFiles[size_t(i)]
                                   : std::string());
    }
}

// The machine as it was taken, or the reason it was not.
void saveStateTo(const std::string& path) {
    theApp.stopEmulation(); // between two cycles
    const LoadResult saved = saveMachineState(path);
    theApp.resumeEmulation();
    if (!saved) showError(std::string(kSaveFailedText) + "\n" + saved.reason());
}

void loadStateFrom(const std::string& path) {
    theApp.stopEmulation();
    const LoadResult loaded = loadMachineState(path); // refused: the machine as it was
    theApp.resumeEmulation();
    if (!loaded) showError(loaded.notice());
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
        leavePause();
        resetMachine(); // stops the emulation thread first
        startEmulation();
        break;
    case ID_RUN:
        leavePause();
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
    case ID_PAUSE: setPaused(!paused.load(std::memory_order_relaxed)); break;
    case ID_WARP: {
        const bool on = !warp.load(std::memory_order_relaxed);
        warp.store(on, std::memory_order_relaxed); // the frame end stops pacing and sound
        frontend::setMenuCheck(ID_WARP, on);
        updateTitle();
        break;
    }
    case ID_SAVE_STATE: saveStateAs(); break;
    case ID_LOAD_STATE: loadStateFrom(); break;
    case ID_QUICK_SAVE: quickSaveState(); break;
    case ID_QUICK_LOAD: quickLoadState(); break;
    case ID_SCREENSHOT: saveScreenshot(); break;
    case ID_CHOOSE_ROM_FOLDER: chooseRomFolder(); break;
    default:
        if (id >= ID_RECENT_FIRST && id <= ID_RECENT_LAST) {
            openRecentFile(id - ID_RECENT_FIRST);
            break;
        }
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
    showRecentFiles();
}

void CEmuApp::updateTitle() {
    const int speed = int(presenter.speedPercent.load(std::memory_order_relaxed));
    if (paused.load(std::memory_order_relaxed))
        std::snprintf(titleText, sizeof titleText, "%s - v%s [paused]", ORVANEL_NAME,
                      ORVANEL_VERSION);
    else if (warp.load(std::memory_order_relaxed))
        std::snprintf(titleText, sizeof titleText, "%s - v%s [warp %d%%]", ORVANEL_NAME,
                      ORVANEL_VERSION, speed);
    else
        std::snprintf(titleText, sizeof titleText, "%s - v%s [%d%%]", ORVANEL_NAME, ORVANEL_VERSION,
                      speed);
    frontend::showTitle(titleText);
}

void CEmuApp::resumeEmulation() {
    if (!paused.load(std::memory_order_relaxed)) startEmulation();
}

void CEmuApp::setPaused(bool on) {
    paused.store(on, std::memory_order_relaxed);
    if (on)
        stopEmulation();
    else
        startEmulation();
    frontend::setMenuCheck(ID_PAUSE, on);
    updateTitle();
}

void CEmuApp::saveStateAs() {
    stopEmulation();
    const std::string path = withExtension(frontend::chooseSaveFile(kStateChoice), "ovs");
    if (path.empty()) {
        resumeEmulation();
        return;
    }
    saveStateTo(path);
}

void CEmuApp::loadStateFrom() {
    stopEmulation();
    const std::string path = frontend::chooseFile(kStateChoice);
    if (path.empty()) {
        resumeEmulation();
        return;
    }
    ::loadStateFrom(path);
}

void CEmuApp::quickSaveState() {
    saveStateTo(quickStatePath());
}

void CEmuApp::quickLoadState() {
    ::loadStateFrom(quickStatePath());
}

void CEmuApp::saveScreenshot() {
    stopEmulation(); // the newest frame stays put while it is copied
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight);
    const bool copied = host.video && host.video->copyNewestFrame(frame.data());
    resumeEmulation();
    if (!copied) return showError("Failed to save screenshot\nno picture is shown yet");
    const std::string path = nextScreenshotName(".");
    if (!saveFramePng(path, frame.data(), kFrameWidth))
        showError("Failed to save screenshot\n" + path + ": cannot be written");
}

void CEmuApp::chooseRomFolder() {
    stopEmulation();
    const std::string folder = frontend::chooseFolder("Choose ROM folder");
    if (folder.empty()) {
        resumeEmulation();
        return;
    }
    session.chosenRomFolder = folder;
    leavePause();
    useRomFolder(folder);
    resetMachine(); // the new images from the start
    startEmulation();
    showStartNotices();
}

void CEmuApp::dropFile(const std::string& path, bool shiftHeld) {
    if (shiftHeld && (hasExtension(path, "D64") || hasExtension(path, "G64"))) {
        const LoadResult inserted = insertDiskFile(path); // the machine runs on
        if (!inserted) return showError(inserted.notice());
        addRecentFile(path);
        showRecentFiles();
        return;
    }
    autoLoadNamedFile(path);
}

void CEmuApp::autoLoadNamedFile(const std::string& path) {
    stopEmulation();
    const LoadResult loaded = autoLoadFile(path); // resets and starts the machine
    if (!loaded) {
        resumeEmulation(); // refused before the reset: the machine as it was
        return showError(loaded.notice());
    }
    leavePause();
    addRecentFile(path);
    showRecentFiles();
}

void CEmuApp::openRecentFile(int index) {
    if (index < 0 || size_t(index) >= session.recentFiles.size()) return;
    const std::string path = session.recentFiles[size_t(index)];
    autoLoadNamedFile(path);
}

void CEmuApp::autoLoad() {
    stopEmulation();
    const std::string path = frontend::chooseFile(kProgramChoice);
    if (path.empty()) {
        resumeEmulation(); // cancelled: no reset, nothing typed
        return;
    }
    autoLoadNamedFile(path);
}

void CEmuApp::insertDiskImage() {
    stopEmulation();
    const std::string path = frontend::chooseFile(kDiskChoice);
    const LoadResult inserted = path.empty() ? LoadResult() : insertDiskFile(path);
    resumeEmulation(); // refused, the previous disk stays in the drive
    if (!inserted) return showError(inserted.notice());
    if (!path.empty()) {
        addRecentFile(path);
        showRecentFiles();
    }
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
    resumeEmulation();
}
