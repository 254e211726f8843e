// orvanel: the desktop program. The C64 runs in a window of its own with
// the menu, the picture, the sound and the keyboard and joystick.
#include "core/machine.h"
#include "desktop/appicon.h"
#include "desktop/desktop.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanel"));
    QApplication::setOrganizationName(QStringLiteral("Orvanel"));
    QApplication::setDesktopFileName(QStringLiteral("orvanel"));
    QApplication::setWindowIcon(appIcon());
    desktop::installSeam();
    return desktop::run();
}
