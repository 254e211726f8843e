// The window half (host/frontend.h) on the desktop, the seam objects and the one
// command dispatcher behind the menu. Qt's event loop takes the place of the
// message pump.
#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "desktop/appicon.h"
#include "desktop/desktop.h"
#include "desktop/desktopinput.h"
#include "desktop/dialogs.h"
#include "desktop/framesurface.h"
#include "desktop/mainwindow.h"
#include "desktop/notices.h"
#include "desktop/sdlaudio.h"
#include "drive/cpu1541.h"
#include "host/diagnostics.h"
#include "host/frontend.h"
#include "host/monitorconsole.h"
#include "host/presenter.h"
#include "sound/soundout.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QScreen>
#include <QSignalBlocker>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kClientWidth = 736, kClientHeight = 542;

MainWindow* window = nullptr;
bool quitting = false;

SdlAudioStream& audioStream() {
    static SdlAudioStream stream;
    return stream;
}

DesktopNotices& notices() {
    static DesktopNotices n;
    return n;
}

} // namespace

// ---- the seam ----

FrameSurface& desktop::frameSurface() {
    static FrameSurface surface;
    return surface;
}

DesktopInput& desktop::input() {
    static DesktopInput in;
    return in;
}

MainWindow* desktop::mainWindow() {
    return window;
}

void desktop::installSeam() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // Ctrl+C stays Qt's
    host.video = &frameSurface();
    host.audio = &audioStream();
    host.input = &input();
    host.notices = &notices();
    // Developer notes stay out of a user's terminal unless asked for.
    const char* debug = std::getenv("ORVANEL_DEBUG");
    hostDiagnosticsOpen.store(debug && std::strcmp(debug, "1") == 0, std::memory_order_relaxed);
    input().start();
    installMonitorStopNotice(); // a breakpoint hit opens the debugger
}

void desktop::shutdownSeam() {
    presenter.releaseDevice();
    soundOut.release();
    audioStream().close();
    input().shutdown();
    host = HostSeam{};
    SDL_Quit();
}

bool desktop::quitRequested() {
    return quitting;
}

// ---- commands ----

void frontend::postQuit() {
    quitting = true;
    QCoreApplication::quit();
}

void frontend::showAboutBox() {
    AboutDlg about(window);
    about.doModal();
}

void desktop::switchFullScreen() {
    theApp.stopEmulation();
    presenter.toggleFullScreen();
    theApp.startEmulation();
}

// ---- the window half ----

int desktop::run() {
    frontend::createMainWindow();
    pumpMessages(); // the window is drawn once before the reset's warm-up
    soundOut.init(window);
    theApp.loadRoms();
    theApp.resetMachine();
    theApp.startEmulation();
    theApp.showStartNotices(); // modal: the machine already runs behind it
    if (!quitting) QApplication::exec();
    if (emulationRunning.load(std::memory_order_acquire) ||
        emulationThreadActive.load(std::memory_order_acquire))
        theApp.stopEmulation();
    desktop::shutdownSeam();
    delete window;
    window = nullptr;
    return 0;
}

void frontend::createMainWindow() {
    // One window for the whole run: a switch between windowed and full
    // screen changes it in place, so its menu keeps the check marks.
    if (!window) {
        window = new MainWindow(desktop::frameSurface());
        window->setWindowIcon(appIcon());
    }
    if (theApp.fullScreen.load(std::memory_order_relaxed)) {
        window->enterFullScreen();
    } else {
        window->fixClientSize(kClientWidth, kClientHeight);
        window->showNormal();
    }
    theApp.updateTitle();
    presenter.initialize(window);
    window->activateWindow();
    window->raise();
    window->frameView()->setFocus();
}

bool desktop::pumpMessages() {
    QCoreApplication::processEvents();
    return quitting;
}

void frontend::destroyMainWindow() {
    // Nothing to tear down: createMainWindow switches the same window.
}

void frontend::fitClientArea(int width, int height) {
    if (!window) return;
    window->fixClientSize(width, height);
    // Centre the outer window; placed by its inside, which lands where it is
    // asked to whether or not the frame is known yet.
    const QRect screen = window->screen()->geometry();
    const QMargins frame = window->windowedFrameMargins();
    const QSize inside = window->size();
    const int outerWidth = inside.width() + frame.left() + frame.right();
    const int outerHeight = inside.height() + frame.top() + frame.bottom();
    window->setGeometry(screen.x() + (screen.width() - outerWidth) / 2 + frame.left(),
                        screen.y() + (screen.height() - outerHeight) / 2 + frame.top(),
                        inside.width(), inside.height());
}

void frontend::showTitle(const char* text) {
    if (window) window->setWindowTitle(QString::fromLatin1(text));
}

void frontend::setMenuCheck(uint16_t id, bool checked) {
    if (QAction* act = window ? window->action(id) : nullptr) {
        const QSignalBlocker block(act);
        act->setChecked(checked);
    }
}

void frontend::showDebugger(CPU6510& cpu) {
    DebugDlg debugger(window);
    debugger.setCpu(&cpu);
    debugger.doModal();
}

// Filter: the description, then each extension in upper and lower case.
std::string frontend::chooseFile(const FileChoice& choice) {
    QStringList patterns;
    for (int i = 0; i < choice.extensionCount; ++i)
        patterns << QStringLiteral("*.") + QString::fromLatin1(choice.extensions[i]).toUpper();
    for (int i = 0; i < choice.extensionCount; ++i)
        patterns << QStringLiteral("*.") + QString::fromLatin1(choice.extensions[i]).toLower();
    QFileDialog dialog(window);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QStringLiteral("./"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(QString::fromLatin1(choice.description) + QLatin1Char('(') +
                         patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}
