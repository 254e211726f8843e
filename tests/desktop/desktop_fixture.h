// Shared set-up of the desktop tests: the virtual clock (so the stop
// handshake's 500 ms polls and the pacing waits end at once), the desktop
// seam, and a helper that inspects and closes the next modal dialog.
#pragma once
#include "core/machine.h"
#include "desktop/desktop.h"
#include "host/frontend.h"
#include "host/hostclock.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

inline VirtualClock& testClock() {
    static VirtualClock clock;
    return clock;
}

inline void useVirtualClock() {
    setHostClock(&testClock());
}

inline void stopMachine() {
    if (emulationRunning.load() || emulationThreadActive.load()) theApp.stopEmulation();
}

// Runs `inspect` on the next modal dialog once it is up, then closes it
// (Esc's way). `seen` tells whether a dialog came up at all.
inline void closeNextModal(std::function<void(QWidget*)> inspect, bool& seen) {
    seen = false;
    QTimer::singleShot(0, [inspect = std::move(inspect), &seen] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        seen = true;
        inspect(dialog);
        dialog->close();
    });
}
