// What the machine tells the user on the desktop: message boxes and the
// title, always shown on the GUI thread (queued there from the emulation
// thread, which never waits for them).
#pragma once
#include "host/seam.h"

class DesktopNotices : public HostNotices {
  public:
    void messageBox(const char* text, const char* caption) override;
    void speedChanged() override;
    void debugOutput(const char* text) override;
    void queueOnWindowThread(void (*call)()) override;
};

// The box itself: an OK box without owner, on the GUI thread.
void showMessageBox(const char* text, const char* caption);
