// The main window: its title, its menu and the commands behind each id, the
// check marks that the option flags follow, and the full-screen switch.
#include "desktop_fixture.h"

#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "desktop/dialogs.h"
#include "desktop/mainwindow.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "host/presenter.h"

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Drives a single main window by triggering its menu actions, then checks the application's flags,
// the emulation state and the mounted disk. The window is built once, so state carries over from
// slot to slot, and tests that flip an option flag flip it back. Qt Test runs the slots in the
// order they are declared. A modal dialog holds up trigger() until it closes, so tests that expect
// one arm a callback or timer first and inspect the dialog from there.
class DesktopWindowTest : public QObject {
    Q_OBJECT

    MainWindow* window() { return desktop::mainWindow(); }
    QAction* action(uint16_t id) { return window()->action(id); }

  private slots:
    void initTestCase() {
        useVirtualClock();
        desktop::installSeam();
        frontend::createMainWindow();
        theApp.loadRoms(); // ends by choosing joystick port 1, as at start-up
        // When a check fails in initTestCase, Qt Test runs none of the test slots, so none of them
        // reaches action() through a null window.
        QVERIFY(window());
    }
    void cleanupTestCase() {
        stopMachine();
        desktop::shutdownSeam();
    }
    // Qt Test calls this after each slot and each data row, even when a check returned early. A
    // machine left running would break the next test that expects a stopped one, such as the
    // toggles.
    void cleanup() { stopMachine(); }

    void firstTitleShowsZeroPercent() {
        QCOMPARE(window()->windowTitle(), QStringLiteral("Orvanel - v0.80 [0%]"));
        // Writing the field does not touch the title; updateTitle() has to pick it up. The slot
        // ends by putting both back to 0%.
        presenter.speedPercent = 437;
        theApp.updateTitle();
        QCOMPARE(window()->windowTitle(), QStringLiteral("Orvanel - v0.80 [437%]"));
        presenter.speedPercent = 0;
        theApp.updateTitle();
    }

    void menuHoldsEveryCommandInOrder() {
        struct Item {
            const char* popup;
            uint16_t id;
            const char* caption;
            bool checked;
        };
        // Rows follow the menu bar from left to right and each popup from top to bottom. A
        // separator counts as an action too, so adding one needs a row here. The check marks are
        // those after start-up, which later slots change: the joystick test, for one, ends on port
        // 1.
        const Item expected[] = {
            {"&File", ID_AUTOLOAD, "Auto Load", false},
            {"&File", ID_INSERT_DISK, "Insert disk image", false},
            {"&File", 0, "&Recent", false}, // the submenu
            {"&File", ID_SAVE_STATE, "Save state...", false},
            {"&File", ID_LOAD_STATE, "Load state...", false},
            {"&File", ID_SCREENSHOT, "Save screenshot", false},
            {"&File", ID_CHOOSE_ROM_FOLDER, "Choose ROM folder...", false},
            {"&File", ID_RESET, "Reset C64", false},
            {"&File", ID_DEBUG_C64, "Break / Debug C64", false},
            {"&File", ID_DEBUG_1541, "Break / Debug 1541", false},
            {"&File", ID_RUN, "Run", false},
            {"&File", ID_QUIT, "&Quit", false},
            {"&Tools", ID_PAUSE, "Pause", false},
            {"&Tools", ID_WARP, "Warp", false},
            {"&Tools", ID_JOY_PORT1, "Joystick in port 1", false},
            {"&Tools", ID_JOY_PORT2, "Joystick in port 2", true}, // $DC00, where games read
            {"&Tools", ID_FAST_DISK, "Fast Disk Access (No FPS Limit)", true},
            {"&Tools", ID_LIMIT_FPS, "Limit FPS", true},
            {"&Tools", ID_DISABLE_SPRITE_COLLISION, "Disable Sprite Collision", false},
            {"&Tools", ID_NEW_CIA, "New CIA (6526A)", false},
            {"&Tools", ID_SID_8580, "SID 8580", false},
            {"&Tools", ID_LIGHT_PEN_MOUSE, "Light pen (mouse)", false},
            {"&Tools", ID_INTEGER_SCALING, "Integer scaling", false},
            {"&About", ID_ABOUT, "About Orvanel Emulator", false},
        };
        // n runs on across the popups: after the twelve File items, Pause is compared with
        // expected[12]. The check in the loop stops an extra item from reading past the table, and
        // the compare after it catches a missing one. The entries inside the Recent submenu are
        // not visited.
        int n = 0;
        for (QAction* popup : window()->menuBar()->actions()) {
            for (QAction* item : popup->menu()->actions()) {
                QVERIFY(n < int(std::size(expected)));
                const Item& e = expected[n++];
                QCOMPARE(popup->text(), QString::fromLatin1(e.popup));
                QCOMPARE(item->data().toInt(), int(e.id));
                QCOMPARE(item->text(), QString::fromLatin1(e.caption));
                QCOMPARE(item->isChecked(), e.checked);
            }
        }
        QCOMPARE(n, int(std::size(expected)));
    }

    void togglesFollowTheirCheckMarks_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("Fast Disk Access") << int(ID_FAST_DISK);
        QTest::newRow("Limit FPS") << int(ID_LIMIT_FPS);
        QTest::newRow("Disable Sprite Collision") << int(ID_DISABLE_SPRITE_COLLISION);
        QTest::newRow("New CIA (6526A)") << int(ID_NEW_CIA);
        QTest::newRow("SID 8580") << int(ID_SID_8580);
        QTest::newRow("Light pen (mouse)") << int(ID_LIGHT_PEN_MOUSE);
    }
    void togglesFollowTheirCheckMarks() {
        QFETCH(int, id);
        // An id without a line of its own falls through to disableSpriteCollision, so a new data
        // row needs a matching line here or it would test the wrong flag.
        auto flag = [id]() -> bool {
            if (id == ID_FAST_DISK) return theApp.fastDiskAccess;
            if (id == ID_LIMIT_FPS) return theApp.limitFps;
            if (id == ID_NEW_CIA) return theApp.newCia;
            if (id == ID_SID_8580) return theApp.sid8580;
            if (id == ID_LIGHT_PEN_MOUSE) return theApp.lightPenMouse;
            return theApp.disableSpriteCollision;
        };
        // The test starts from whatever the flag holds and triggers twice, so Limit FPS goes true,
        // false, true. Flag and check mark are compared at each step, because either could change
        // without the other.
        const bool before = flag();
        QCOMPARE(action(uint16_t(id))->isChecked(), before);
        action(uint16_t(id))->trigger();
        QCOMPARE(flag(), !before);
        QCOMPARE(action(uint16_t(id))->isChecked(), !before);
        action(uint16_t(id))->trigger();
        QCOMPARE(flag(), before);
        QCOMPARE(action(uint16_t(id))->isChecked(), before);
        QVERIFY(!emulationRunning); // toggles never start or stop the machine
    }

    // Both marks are checked after each trigger, since a stale mark on the other item would show
    // two ports chosen at once.
    void joystickItemsMoveTheTarget() {
        action(ID_JOY_PORT2)->trigger();
        QCOMPARE(theApp.joystickTarget.load(), &theApp.joystickPort2);
        QVERIFY(action(ID_JOY_PORT2)->isChecked());
        QVERIFY(!action(ID_JOY_PORT1)->isChecked());
        action(ID_JOY_PORT1)->trigger();
        QCOMPARE(theApp.joystickTarget.load(), &theApp.joystickPort1);
        QVERIFY(action(ID_JOY_PORT1)->isChecked());
        QVERIFY(!action(ID_JOY_PORT2)->isChecked());
    }

    void runStartsTheMachineOnceAndResetRestartsIt() {
        action(ID_RUN)->trigger();
        QVERIFY(machineReady);
        QVERIFY(emulationRunning);
        action(ID_RUN)->trigger(); // already running: nothing changes
        QVERIFY(emulationRunning);
        stopMachine();
        // A nonzero count set while the machine is stopped. Finding 0 afterwards shows that the
        // command really reset the machine and did not merely start it again.
        theApp.typedTextCount = 3;
        action(ID_RESET)->trigger();
        QCOMPARE(int(theApp.typedTextCount), 0);
        QVERIFY(emulationRunning);
    }

    void debugItemsOpenTheDebuggerOnTheirCpu_data() {
        QTest::addColumn<int>("id");
        // The CPU travels as a plain address, which the test compares with the one the debugger
        // holds. Qt's meta-type system knows void* already, so the column needs no registration.
        QTest::addColumn<void*>("cpu");
        QTest::newRow("C64") << int(ID_DEBUG_C64) << static_cast<void*>(&cpuC64);
        QTest::newRow("1541") << int(ID_DEBUG_1541) << static_cast<void*>(&cpu1541);
    }
    void debugItemsOpenTheDebuggerOnTheirCpu() {
        QFETCH(int, id);
        QFETCH(void*, cpu);
        // The machine has to be running beforehand, or neither the stop while the dialog is open
        // nor the resume after it could be seen.
        action(ID_RUN)->trigger();
        bool seen = false, stoppedWhileOpen = false;
        void* inspected = nullptr;
        closeNextModal(
            [&](QWidget* w) {
                auto* debugger = qobject_cast<DebugDlg*>(w);
                inspected = debugger ? static_cast<void*>(debugger->cpu) : nullptr;
                // Sampled while the dialog is open, because the machine is running again by the
                // time trigger() returns.
                stoppedWhileOpen = !emulationRunning && !emulationThreadActive;
            },
            seen);
        action(uint16_t(id))->trigger();
        QVERIFY(seen);
        QCOMPARE(inspected, cpu);
        QVERIFY(stoppedWhileOpen);
        QVERIFY(emulationRunning); // resumed when the dialog closed
    }

    void aboutItemShowsTheAboutBox() {
        bool seen = false;
        QString caption;
        closeNextModal(
            [&](QWidget* w) { caption = qobject_cast<AboutDlg*>(w) ? w->windowTitle() : ""; },
            seen);
        action(ID_ABOUT)->trigger();
        QVERIFY(seen);
        QCOMPARE(caption, QStringLiteral("About Orvanel v0.80"));
    }

    void fileItemsAskWithTheirFilters_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("filter");
        // Both letter cases are listed because a file system may tell them apart, and *.D64 need
        // not match game.d64 there.
        QTest::newRow("Auto Load")
            << int(ID_AUTOLOAD)
            << QStringLiteral("C64 file (T64,D64,G64,PRG,P00) (*.T64 *.D64 *.G64 *.PRG *.P00 "
                              "*.t64 *.d64 *.g64 *.prg *.p00)");
        QTest::newRow("Insert disk image")
            << int(ID_INSERT_DISK)
            << QStringLiteral("C64 Disk image (D64,G64) (*.D64 *.G64 *.d64 *.g64)");
    }
    void fileItemsAskWithTheirFilters() {
        QFETCH(int, id);
        QFETCH(QString, filter);
        action(ID_RUN)->trigger();
        bool seen = false;
        QStringList filters;
        closeNextModal(
            [&](QWidget* w) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w)) filters = dialog->nameFilters();
            },
            seen);
        action(uint16_t(id))->trigger();
        QVERIFY(seen);
        // Comparing the whole list also rules out a second filter. If the modal widget is not a
        // file dialog, the list stays empty and the compare fails.
        QCOMPARE(filters, QStringList{filter});
        QVERIFY(emulationRunning); // cancelled: running again, nothing loaded
    }

    // A refused file: the box names it and says why; Auto Load leaves the
    // machine as it was (no reset), Insert disk image the previous disk.
    void refusedFilesShowTheReasonAndChangeNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = dir.filePath(QStringLiteral("good.d64"));
        const QString bad = dir.filePath(QStringLiteral("game.d64"));
        // 174848 is 683 blocks of 256 bytes, a plain 35-track image; 100000 matches none of the
        // accepted sizes. Each QFile closes at the end of its pass, so the bytes are on disk
        // before either file is opened.
        for (const auto& [name, size] : {std::pair{good, 174848}, std::pair{bad, 100000}}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(size, '\0');
            // Tracks 1 to 17 hold 21 sectors each, so block 17 * 21 = 357 is track 18, sector 0.
            // The offset is 91392 + 162 = 91554, which lies inside the smaller file too.
            bytes[(357 * 256) + 0xA2] = 'G'; // the disk ID in the BAM
            file.write(bytes);
        }
        QVERIFY(theApp.insertDiskFile(QFile::encodeName(good).toStdString()));
        const QString reason =
            bad + QStringLiteral(": 100 000 bytes is not a disk image size (174 848, 175 531, "
                                 "196 608, 197 376, 205 312 or 206 114)");
        for (uint16_t id : {ID_AUTOLOAD, ID_INSERT_DISK}) {
            action(ID_RUN)->trigger();
            stopMachine();
            // Written while the machine is stopped, so the emulation thread is not using RAM at
            // the same time. The run before it has already made the machine ready, so the next Run
            // only has to continue.
            c64Ram[0xC000] = 0x5A; // a reset would fill RAM with its power-on pattern
            action(ID_RUN)->trigger();
            QString boxText;
            // With interval 0 it fires on each pass of the event loop, including the nested loops
            // of the modal dialogs, so one timer can answer both in turn. A pass that finds
            // neither dialog does nothing.
            QTimer answer; // the file dialog, then the message box
            connect(&answer, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                    files->selectFile(bad);
                    // accept() is protected in QFileDialog but public in QDialog. The call is
                    // virtual, so the file dialog's own version still runs.
                    static_cast<QDialog*>(files)->accept(); // through its public face
                } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    boxText = box->text();
                    box->close();
                    answer.stop();
                }
            });
            answer.start(0);
            action(id)->trigger();
            // Covers the case where no message box came up and the callback never stopped the
            // timer.
            answer.stop();
            QCOMPARE(boxText, QStringLiteral("Failed to load file\n") + reason);
            QVERIFY(emulationRunning);
            stopMachine();
            QCOMPARE(int(c64Ram[0xC000]), 0x5A);
            QVERIFY(diskImage.imageFile.is_open());
            QCOMPARE(int(diskImage.diskId1), int('G'));
        }
        diskImage.mount("");
    }

    void altEnterTwiceReturnsToTheWindowedClientArea() {
        // Limit FPS starts out checked. With the flag turned off, a menu that fell back to its
        // initial marks during the switch would show up in the checks at the end.
        action(ID_LIMIT_FPS)->trigger(); // a flag away from its initial state
        FrameView* view = window()->frameView();
        auto altEnter = [view] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier, 36, 0xFF0D, 0,
                            QStringLiteral("\r"));
            // sendEvent delivers the key before it returns and needs no keyboard focus, so the
            // flag can be checked right away.
            QApplication::sendEvent(view, &press);
        };
        altEnter();
        QVERIFY(theApp.fullScreen);
        QVERIFY(window()->isFullScreen());
        QVERIFY(!window()->menuBar()->isVisible());
        altEnter();
        QVERIFY(!theApp.fullScreen);
        // The window system may leave full screen only after some events have passed, so this
        // check keeps processing events and retries until it holds or times out.
        QTRY_VERIFY(!window()->isFullScreen());
        QCOMPARE(view->size(), QSize(736, 542));
        const QRect screen = window()->screen()->geometry();
        // Centres are whole pixels, so one pixel of rounding is allowed: on a 1920-pixel screen
        // with centre 959, a 737-pixel frame starting at 591 or 592 has its centre at 959 or 960.
        QVERIFY(qAbs(window()->frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(window()->frameGeometry().center().y() - screen.center().y()) <= 1);
        // The menu kept its check marks true to the flags.
        QVERIFY(!theApp.limitFps);
        QVERIFY(!action(ID_LIMIT_FPS)->isChecked());
        action(ID_LIMIT_FPS)->trigger();
    }

    // Stands last because the quit request is not taken back. The machine is started first so that
    // stopping it is the command's own work; cleanup() runs only after these checks.
    void quitStopsTheMachineAndEndsTheLoop() {
        action(ID_RUN)->trigger();
        action(ID_QUIT)->trigger();
        QVERIFY(!emulationRunning);
        QVERIFY(!emulationThreadActive);
        QVERIFY(desktop::quitRequested());
        QVERIFY(desktop::pumpMessages());
    }
};

// Supplies main(), which creates the application object and runs the slots. The class is declared
// in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(DesktopWindowTest)
#include "desktop_window_test.moc"
