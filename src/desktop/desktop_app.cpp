// The window half of CEmuApp on the desktop, the seam objects and the one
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
#include <map>

namespace {
constexpr const char* kProgramName = "Orvanel";
constexpr const char* kVersion = "0.80";
constexpr int kClientWidth = 736, kClientHeight = 542;

MainWindow* window = nullptr;
bool quitting = false;
// The check marks, kept beside the menu so that they hold before the window
// exists and survive anything that happens to it.
std::map<uint16_t, bool> menuState = {{ID_FAST_DISK, true}, {ID_LIMIT_FPS, true}};

SdlAudioStream& audioStream() {
    static SdlAudioStream stream;
    return stream;
}

DesktopNotices& notices() {
    static DesktopNotices n;
    return n;
}

// The open-file request: the given filter description, its extensions
// accepted in either case, starting in the current directory.
QString chooseFile(const char* description, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext.toUpper();
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext.toLower();
    QFileDialog dialog(window);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QStringLiteral("./"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(QString::fromLatin1(description) + QLatin1Char('(') +
                         patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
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

bool desktop::menuChecked(uint16_t id) {
    auto it = menuState.find(id);
    return it != menuState.end() && it->second;
}

// ---- commands ----

void CEmuApp::postQuit() {
    quitting = true;
    QCoreApplication::quit();
}

void CEmuApp::showAboutBox() {
    AboutDlg about(window);
    about.doModal();
}

void desktop::switchFullScreen() {
    theApp.stopEmulation();
    presenter.toggleFullScreen();
    theApp.startEmulation();
}

// ---- the window half of CEmuApp ----

int CEmuApp::run(void* instance) {
    hInstance = instance;
    createMainWindow();
    pumpMessages(); // the window is drawn once before the reset's warm-up
    soundOut.init(hWnd);
    loadRoms();
    resetMachine();
    startEmulation();
    if (!quitting) QApplication::exec();
    if (emulationRunning.load(std::memory_order_acquire) ||
        emulationThreadActive.load(std::memory_order_acquire))
        stopEmulation();
    desktop::shutdownSeam();
    delete window;
    window = nullptr;
    hWnd = nullptr;
    return 0;
}

int CEmuApp::createMainWindow() {
    // One window for the whole run: a switch between windowed and full
    // screen changes it in place, so its menu keeps the check marks.
    if (!window) {
        window = new MainWindow(desktop::frameSurface());
        window->setWindowIcon(appIcon());
    }
    hWnd = window;
    if (fullScreen.load(std::memory_order_relaxed)) {
        window->enterFullScreen();
    } else {
        window->fixClientSize(kClientWidth, kClientHeight);
        window->showNormal();
    }
    updateTitle();
    presenter.initialize(hWnd);
    window->activateWindow();
    window->raise();
    window->frameView()->setFocus();
    return 0;
}

bool CEmuApp::pumpMessages() {
    QCoreApplication::processEvents();
    return quitting;
}

void CEmuApp::destroyMainWindow() {
    // Nothing to tear down: createMainWindow switches the same window.
}

void CEmuApp::fitClientArea(int width, int height) {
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

void CEmuApp::updateTitle() {
    std::snprintf(titleText, sizeof titleText, "%s - v%s [%d%%]", kProgramName, kVersion,
                  int(presenter.speedPercent.load(std::memory_order_relaxed)));
    if (window) window->setWindowTitle(QString::fromLatin1(titleText));
}

bool CEmuApp::toggleMenuCheck(uint16_t id) {
    const bool checked = !desktop::menuChecked(id);
    setMenuCheck(id, checked);
    return checked;
}

void CEmuApp::setMenuCheck(uint16_t id, bool checked) {
    menuState[id] = checked;
    if (QAction* act = window ? window->action(id) : nullptr) {
        const QSignalBlocker block(act);
        act->setChecked(checked);
    }
}

void CEmuApp::openDebugger(CPU6510& cpu) {
    stopEmulation();
    {
        DebugDlg debugger(window);
        debugger.setCpu(&cpu);
        debugger.doModal();
    }
    startEmulation();
}

void CEmuApp::autoLoad() {
    stopEmulation();
    const QString path = chooseFile("C64 file (T64,D64,PRG,P00) ", {"T64", "D64", "PRG", "P00"});
    if (path.isEmpty()) {
        startEmulation(); // cancelled: no reset
        return;
    }
    if (!autoLoadFile(nativePath(path))) showMessageBox("Failed to load file", "Error");
}

void CEmuApp::insertDiskImage() {
    stopEmulation();
    const QString path = chooseFile("C64 Disk image (D64) ", {"D64"});
    if (!path.isEmpty()) insertDiskFile(nativePath(path)); // nothing is reported
    startEmulation();
}
