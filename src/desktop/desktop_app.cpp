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
#include "host/session.h"
#include "orvanel_version.h"
#include "sound/soundout.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
MainWindow* window = nullptr;
// Kept beside Qt's own quit request, because QCoreApplication::quit() has no effect on an event
// loop that has not started yet; run() and pumpMessages() look here instead.
bool quitting = false;

// Built on first use and kept until the process exits, like the other function-local objects here,
// so the raw pointers in `host` stay valid until shutdownSeam() empties it.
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
    // Only the exact value 1 opens them: unset, "0" or "yes" leave them closed.
    hostDiagnosticsOpen.store(debug && std::strcmp(debug, "1") == 0, std::memory_order_relaxed);
    input().start();
    installMonitorStopNotice(); // a breakpoint hit opens the debugger
}

// Users go before what they use: presenter and soundOut let go first, then the stream and the
// joystick close, and SDL_Quit comes last because the joystick is closed through SDL calls.
// DesktopInput's destructor calls shutdown() once more at exit, which then finds nothing open.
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
    theApp.resumeEmulation();
}

// ---- remembered settings: QSettings in the XDG config folder ----

std::string desktop::loadSettings() {
    // The file's place follows from the organisation and application names, which must be set on
    // QCoreApplication before this runs.
    QSettings stored;
    session.settingsFolder =
        QFile::encodeName(QFileInfo(stored.fileName()).absolutePath()).toStdString();
    SettingsMap values;
    for (const QString& key : stored.allKeys())
        values[key.toStdString()] = stored.value(key).toString().toStdString();
    std::string problem;
    // A file Qt cannot parse never reaches applySettings(). Otherwise applySettings() decides, and
    // `problem` carries its reason into the notice.
    if (stored.status() != QSettings::NoError)
        problem = "not a settings file";
    else if (applySettings(values, problem))
        return {};
    return damagedSettingsNotice(QFile::encodeName(stored.fileName()).toStdString(), problem);
}

void desktop::saveSettings() {
    // In full screen the window's geometry is not the windowed one, so windowPlacement is left as
    // it was. The size is the picture view's and the position the outer frame's, as
    // fixClientSize() and move() take them back in createMainWindow().
    if (window && !theApp.fullScreen.load(std::memory_order_relaxed)) {
        windowPlacement.width = window->frameView()->width();
        windowPlacement.height = window->frameView()->height();
        windowPlacement.x = window->x();
        windowPlacement.y = window->y();
    }
    QSettings stored;
    // Drops stored keys that currentSettings() no longer lists; they would otherwise come back at
    // the next loadSettings().
    stored.clear();
    for (const auto& [key, value] : currentSettings())
        stored.setValue(QString::fromStdString(key), QString::fromStdString(value));
    stored.sync();
}

// ---- the window half ----

int desktop::run() {
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    std::vector<std::string> words;
    for (const QString& a : arguments)
        words.push_back(QFile::encodeName(a).toStdString());
    // Parsed first but reported last: an error is shown once the machine runs, and a file is
    // loaded only if there was none.
    const CommandLine line = parseCommandLine(words);
    // Must come before mkpath() and createMainWindow(), which use the settings folder and the
    // window placement set here.
    const std::string settingsNotice = loadSettings();
    session.programFolder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    QDir().mkpath(
        QString::fromStdString(session.settingsFolder)); // the quick-save slot lives there

    frontend::createMainWindow();
    pumpMessages(); // the window is drawn once before the reset's warm-up
    soundOut.init(window);
    useRomFolder(pickRomFolder(line.romDir, session.chosenRomFolder, session.programFolder));
    theApp.resetMachine();
    theApp.startEmulation();
    theApp.showStartNotices(); // modal: the machine already runs behind it
    if (!settingsNotice.empty()) showMessageBox(settingsNotice.c_str(), ORVANEL_NAME);
    if (!line.error.empty())
        showMessageBox(("orvanel [--rom-dir DIR] [FILE]\n" + line.error).c_str(), "Error");
    else if (!line.file.empty())
        theApp.autoLoadNamedFile(line.file); // refused: the error box, the machine as booted
    // Quit may already have been chosen in pumpMessages() or during one of the modal boxes. Their
    // loops are over by now, and exec() would start a fresh one that no longer hears of it.
    if (!quitting) QApplication::exec();
    // shutdownSeam() needs a stopped machine, so either sign of a live emulation is enough to stop
    // it.
    if (emulationRunning.load(std::memory_order_acquire) ||
        emulationThreadActive.load(std::memory_order_acquire))
        theApp.stopEmulation();
    saveSettings();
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
        theApp.syncMenuChecks(); // the marks and the Recent rows as the settings left them
    }
    if (theApp.fullScreen.load(std::memory_order_relaxed)) {
        window->enterFullScreen();
    } else {
        window->fixClientSize(windowPlacement.width, windowPlacement.height);
        // A negative coordinate leaves the place to the window manager: x = -1, y = 40 moves
        // nothing.
        if (windowPlacement.x >= 0 && windowPlacement.y >= 0)
            window->move(windowPlacement.x, windowPlacement.y);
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
    // With a 1920 by 1080 screen at 0,0, an 800 by 600 inside and a frame of 4 left, right and
    // below and 30 above, the outer size is 808 by 634. Its corner goes to 556,223, so the inside
    // starts at 560,253.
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
        // setChecked() emits toggled; unblocked, a handler on it would take this update from the
        // program for a choice by the user.
        const QSignalBlocker block(act);
        act->setChecked(checked);
    }
}

void frontend::setMenuText(uint16_t id, const std::string& text) {
    if (QAction* act = window ? window->action(id) : nullptr) {
        // Decoded as a file name, the reverse of the encodeName() used for paths elsewhere here;
        // an empty text hides the row.
        act->setText(QFile::decodeName(QByteArray::fromStdString(text)));
        act->setVisible(!text.empty());
    }
}

std::string frontend::chooseSaveFile(const FileChoice& choice) {
    // Only the first extension counts when saving: "T64" gives the suffix t64, added to a name
    // typed without one, and the filter *.t64. The list must not be empty.
    const QString extension = QString::fromLatin1(choice.extensions[0]).toLower();
    QFileDialog dialog(window);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(QStringLiteral("./"));
    dialog.setDefaultSuffix(extension);
    dialog.setNameFilter(QString::fromLatin1(choice.description) + QStringLiteral("(*.") +
                         extension + QLatin1Char(')'));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

std::string frontend::chooseFolder(const char* title) {
    const QString folder = QFileDialog::getExistingDirectory(
        window, QString::fromLatin1(title), QString::fromStdString(session.romFolder));
    return folder.isEmpty() ? std::string() : QFile::encodeName(folder).toStdString();
}

void frontend::showDebugger(CPU6510& cpu) {
    // The CPU is set before doModal(), whose first refresh needs the panel that setCpu() builds.
    // The call returns once the dialog closes, and `debugger` goes with it.
    DebugDlg debugger(window);
    debugger.setCpu(&cpu);
    debugger.doModal();
}

// Filter: the description, then each extension in upper and lower case.
std::string frontend::chooseFile(const FileChoice& choice) {
    // Both cases are listed because name matching may be case-sensitive: D64 and T64 give *.D64
    // *.T64 *.d64 *.t64.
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
