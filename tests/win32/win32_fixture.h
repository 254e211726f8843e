// The Windows tests drive the real main window of the program (made once,
// in main) with the emulation thread stopped unless a test starts it.
#pragma once
#include "core/machine.h"
#include "host/frontend.h"
#include "win32host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

inline HWND mainWindow() {
    return win32::mainWindow;
}

inline LRESULT command(uint16_t id) {
    return SendMessageA(mainWindow(), WM_COMMAND, id, 0);
}

// The main window's title right after it was made, before any frame ran.
extern std::string firstTitle;

bool menuChecked(uint16_t id);
std::string windowText(HWND window);
std::string itemText(HWND dialog, int id);

// Runs a menu command that opens a modal dialog and calls `inspect` with the
// dialog's window from a thread timer inside the dialog's own message loop;
// `inspect` must end the dialog. False if the dialog never showed.
bool inspectModal(uint16_t menuCommand, const std::function<void(HWND)>& inspect);
// The same for a dialog that `open` runs modally.
bool inspectDialog(const std::function<void()>& open, const std::function<void(HWND)>& inspect);

// Stops the emulation thread a test started, leaving the machine as it is.
void stopMachine();
