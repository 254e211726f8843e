// The desktop front end's own entry points: the seam objects it installs,
// the one command dispatcher behind the menu, and the main window.
#pragma once
#include <cstdint>
#include <string>

class MainWindow;
class FrameSurface;
class DesktopInput;

namespace desktop {
// Fills `host` with the Qt/SDL2 seam; the clock stays the real one.
void installSeam();
// Closes the sound device and the joystick; the machine must be stopped.
void shutdownSeam();

// The program: the window, the ROMs, the reset and the event loop until Quit.
int run();
// Runs the queued events once; true once Quit was chosen.
bool pumpMessages();

FrameSurface& frameSurface();
DesktopInput& input();
MainWindow* mainWindow(); // null until createMainWindow

// The remembered settings into the machine and the session (before the
// window is made); a notice for the user when they were damaged (the
// defaults are used then), else empty.
std::string loadSettings();
void saveSettings(); // at the end of the run

// Alt+Enter: the machine is stopped around the switch.
void switchFullScreen();
// "&Quit" or the close box was used; the event loop is told to end.
bool quitRequested();
} // namespace desktop
