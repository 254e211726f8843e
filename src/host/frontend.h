// The window half of the application: what each front end (src/desktop,
// src/win32, src/headless) defines, once per program, and all that the
// machine and the shared commands (host/commands.cpp) ask of it. The calls
// are linked, not virtual: a program links exactly one front end.
//
// Besides these functions a front end fills the seam (host/seam.h: video
// surface, audio stream, input, notices) and installs its clock
// (host/hostclock.h) before the machine starts. Its entry point, message
// loop and window handles are its own.
//
// Every function is called on the window thread.
#pragma once
#include <cstdint>
#include <string>

class CPU6510;

// What an open-file dialog offers: the filter's description and the file
// extensions it accepts (either case).
struct FileChoice {
    const char* description;
    const char* extensions[5];
    uint8_t extensionCount;
};

namespace frontend {
// Makes (or, windowed after full screen, restores) the main window for the
// current fullScreen flag, shows the title and calls presenter.initialize
// with the window.
void createMainWindow();
// Takes the window down before a full-screen switch makes the next one.
void destroyMainWindow();
// Windowed: a client area of width x height, centred on the screen.
void fitClientArea(int width, int height);
void showTitle(const char* text);
// Shows a check mark; the option flags hold it (host/menu.h).
void setMenuCheck(uint16_t id, bool checked);
// The open-file dialog for `choice`; empty when cancelled.
std::string chooseFile(const FileChoice& choice);
// The save dialog for `choice`'s first extension; empty when cancelled.
std::string chooseSaveFile(const FileChoice& choice);
std::string chooseFolder(const char* title); // empty when cancelled
// A File / Recent row: its caption, or hidden when `text` is empty.
void setMenuText(uint16_t id, const std::string& text);
void showDebugger(CPU6510& cpu); // modal, with the emulation thread stopped
void postQuit();                 // ends the message loop
void showAboutBox();             // modal; the emulation keeps running
} // namespace frontend
