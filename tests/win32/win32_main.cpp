/*
 * Starts the Windows test program, with one machine and one main window for the whole run, and
 * lets a test look into a modal dialog while it is open. The call that opens such a dialog returns
 * only after it ends, so the inspection waits in a global until a thread timer finds the dialog
 * visible. There is one such slot, so inspections cannot be nested.
 */
#include "dialogs.h"
#include "host/hostclock.h"
#include "host/presenter.h"
#include "win32_fixture.h"

#include <commctrl.h>

namespace {
// Stops of the emulation thread and pacing waits end at once.
VirtualClock virtualClock;

std::function<void(HWND)> pendingInspection;
bool inspected = false;

void CALLBACK inspectWhenShown(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!dialogWindow || !IsWindowVisible(dialogWindow)) return; // not shown yet
    // Killed before the inspection, which may pump messages itself and would otherwise be entered
    // again.
    KillTimer(nullptr, timer);
    inspected = true;
    pendingInspection(dialogWindow);
}

class MainWindowEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        win32::appInstance = GetModuleHandleA(nullptr);
        win32::installSeam();
        setHostClock(&virtualClock);
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        frontend::createMainWindow();
        firstTitle = windowText(mainWindow());
        theApp.loadRoms();
        theApp.resetMachine();
    }
    void TearDown() override {
        stopMachine();
        presenter.releaseDevice();
    }
};
} // namespace

std::string firstTitle;

bool menuChecked(uint16_t id) {
    return (GetMenuState(GetMenu(mainWindow()), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

std::string windowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string itemText(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

bool inspectDialog(const std::function<void()>& open, const std::function<void(HWND)>& inspect) {
    pendingInspection = inspect;
    inspected = false;
    // With no window given, the system picks the timer's id, so the returned one must be kept for
    // KillTimer.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, inspectWhenShown);
    open(); // returns when the dialog has ended
    // Needed when no dialog showed; after an inspection the timer is already gone and this call
    // just fails.
    KillTimer(nullptr, timer);
    pendingInspection = nullptr;
    return inspected;
}

bool inspectModal(uint16_t menuCommand, const std::function<void(HWND)>& inspect) {
    return inspectDialog([menuCommand] { command(menuCommand); }, inspect);
}

void stopMachine() {
    // With both flags clear this does nothing, so a test may call it at any time.
    if (emulationRunning.load() || emulationThreadActive.load()) theApp.stopEmulation();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new MainWindowEnvironment);
    return RUN_ALL_TESTS();
}
