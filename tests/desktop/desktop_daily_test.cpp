// The desktop program's daily-use glue: a file dropped on the window, the
// program's own keys on the picture, the settings kept with QSettings and
// the resizable window.
#include "desktop_fixture.h"

#include "../test_support.h"
#include "core/memory.h"
#include "desktop/mainwindow.h"
#include "host/session.h"

#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// Drives one main window in-process; the cases share it along with theApp, c64Ram and the settings
// file. initTestCase builds machine and window once, then each case sends Qt events or calls the
// load and save functions and reads the outcome from the globals. cleanup stops the machine after
// each case, so the next one starts with no emulation running.
class DesktopDailyTest : public QObject {
    Q_OBJECT

    MainWindow* window() { return desktop::mainWindow(); }

    void drop(const QString& path, Qt::KeyboardModifiers modifiers) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QCOMPARE(MainWindow::droppedFile(data), path);
        // The event keeps only a pointer to the mime data, so `data` must live until the event has
        // been handled.
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::NoButton, modifiers);
        // Straight to the window: the application only passes drops of a drag in progress.
        static_cast<QObject*>(window())->event(&event);
        QVERIFY(event.isAccepted());
        QCoreApplication::processEvents(); // the drop's load runs after it returned
    }

    // sendEvent handles each event before it returns, so a case can check the command's effect on
    // the next line. The release follows at once, leaving no key held for the next call.
    void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers);
        QCoreApplication::sendEvent(window()->frameView(), &press);
        QCoreApplication::sendEvent(window()->frameView(), &release);
    }

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true); // settings of our own, not the user's
        // A default-constructed QSettings finds its file through these two names, so they are set
        // before anything opens one. cleanupTestCase removes the file found the same way.
        QCoreApplication::setOrganizationName(QStringLiteral("Orvanel"));
        QCoreApplication::setApplicationName(QStringLiteral("OrvanelTest"));
        useVirtualClock();
        desktop::installSeam();
        frontend::createMainWindow();
        theApp.loadRoms();
        testsupport::installParkingKernal(); // RAM stays as the loads leave it
        theApp.resetMachine();
        QVERIFY(window());
    }
    void cleanupTestCase() {
        stopMachine();
        QFile::remove(QSettings().fileName());
        desktop::shutdownSeam();
    }
    void cleanup() { stopMachine(); }

    void droppedProgramIsAutoLoadedAndShiftOnlyInsertsADisk() {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("tool.prg"));
        {
            // The block ends the QFile's life before the drop, so the bytes are on disk when the
            // loader opens the file.
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The first two bytes are the load address, low byte first: 00 C0 gives $C000, so 42
            // lands there and 24 at $C001. The length of 4 is given because the text starts with a
            // zero byte, where a plain string would end.
            file.write(QByteArray("\x00\xC0\x42\x24", 4));
        }
        // Cleared first, so that the 0x42 found later can only come from the load.
        c64Ram[0xC000] = 0;
        drop(program, Qt::NoModifier);
        stopMachine();
        QCOMPARE(int(c64Ram[0xC000]), 0x42);
        QCOMPARE(int(c64Ram[0xC001]), 0x24);
        QVERIFY(window()->action(ID_RECENT_FIRST)->isVisible());
        QVERIFY(window()->action(ID_RECENT_FIRST)->text().endsWith(QStringLiteral("tool.prg")));

        const QString disk = dir.filePath(QStringLiteral("disk.d64"));
        {
            QFile file(disk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 174848 bytes are 683 sectors of 256 bytes, the size of a plain 35-track D64 image.
            file.write(QByteArray(174848, 0));
        }
        c64Ram[0x4000] = 0x5A;
        drop(disk, Qt::ShiftModifier);
        stopMachine();
        QCOMPARE(int(c64Ram[0x4000]), 0x5A); // inserted only: no reset
        // The newest file takes the first entry and moves tool.prg to the second. Two files have
        // been dropped, so the third entry stays hidden.
        QVERIFY(window()->action(ID_RECENT_FIRST)->text().endsWith(QStringLiteral("disk.d64")));
        QVERIFY(window()->action(ID_RECENT_FIRST + 1)->isVisible());
        QVERIFY(!window()->action(ID_RECENT_FIRST + 2)->isVisible());
    }

    void programKeysGiveTheirCommands() {
        // The machine must run first, because the first F9 is expected to take emulationRunning
        // down and the second to bring it back.
        theApp.startEmulation();
        key(Qt::Key_F9);
        QVERIFY(theApp.paused.load());
        QVERIFY(!emulationRunning.load());
        QCOMPARE(window()->windowTitle(), QStringLiteral("Orvanel - v0.80 [paused]"));
        QVERIFY(window()->action(ID_PAUSE)->isChecked());
        key(Qt::Key_F9);
        QVERIFY(!theApp.paused.load());
        QVERIFY(emulationRunning.load());
        key(Qt::Key_F10);
        QVERIFY(theApp.warp.load());
        QVERIFY(window()->action(ID_WARP)->isChecked());
        key(Qt::Key_F10);
        QVERIFY(!theApp.warp.load());
    }

    void settingsComeBackAndADamagedFileGivesTheDefaults() {
        theApp.selectJoystickPort(1);
        theApp.integerScaling = true;
        theApp.disableSpriteCollision = true;
        window()->resize(900, 700);
        desktop::saveSettings();
        // All three values are now the opposite of the saved ones, so the checks after the load
        // pass only if the file supplied them.
        theApp.selectJoystickPort(2);
        theApp.integerScaling = false;
        theApp.disableSpriteCollision = false;
        QCOMPARE(QString::fromStdString(desktop::loadSettings()), QString());
        QCOMPARE(theApp.joystickTarget.load(), &theApp.joystickPort1);
        QVERIFY(theApp.integerScaling.load());
        QVERIFY(theApp.disableSpriteCollision.load());
        // The width kept is that of the picture, not the 900 given to the whole window.
        QCOMPARE(windowPlacement.width, window()->frameView()->width());
        QCOMPARE(QString::fromStdString(session.settingsFolder),
                 QFileInfo(QSettings().fileName()).absolutePath());

        {
            QFile file(QSettings().fileName());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Port 7 is refused, while the scaling line is well formed and differs from the
            // current true. That integerScaling is still true afterwards shows that one bad value
            // keeps the good ones from being applied too.
            file.write("[General]\nJoystickPort=7\nIntegerscaling=false\n");
        }
        const QString notice = QString::fromStdString(desktop::loadSettings());
        QVERIFY2(notice.contains(QStringLiteral("JoystickPort = 7")), qPrintable(notice));
        QVERIFY(notice.endsWith(QStringLiteral("the defaults are used.")));
        QVERIFY(theApp.integerScaling.load()); // nothing of the damaged file was taken
        theApp.integerScaling = false;
        theApp.disableSpriteCollision = false;
    }

    void windowIsResizableAndStartsAtTheFramesDoubleSize() {
        frontend::fitClientArea(736, 542);
        QCOMPARE(window()->frameView()->size(), QSize(736, 542));
        // A maximum above the fitted width means that fitting did not pin the view to a fixed
        // size.
        QVERIFY(window()->frameView()->maximumWidth() > 736);
        window()->resize(1200, 700);
        // The layout passes the window's new size on to the view through the event loop.
        QCoreApplication::processEvents();
        QVERIFY(window()->frameView()->width() > 736);
    }
};

QTEST_MAIN(DesktopDailyTest)
#include "desktop_daily_test.moc"
