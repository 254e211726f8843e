// Key routing: Qt key events reach the C64 keyboard as the host's key
// messages would — direct keys by code, everything else by the character
// typed, released through the key's scan code.
#include "desktop_fixture.h"

#include "desktop/mainwindow.h"
#include "input/keyboard.h"

#include <QKeyEvent>
#include <QtTest>

namespace {
// X keycodes and keysyms of the keys used.
constexpr quint32 kScanA = 38, kScan1 = 10, kScanTab = 23, kScanShiftL = 50, kScanShiftR = 62;
constexpr quint32 kScanKp8 = 80, kScanPound = 49;
constexpr quint32 kSymShiftL = 0xFFE1, kSymShiftR = 0xFFE2;

bool pressed(uint8_t entry) {
    return keyboard.keyMatrix[entry].load() == 0;
}
} // namespace

class DesktopKeysTest : public QObject {
    Q_OBJECT

    void send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan, quint32 sym,
              const QString& text = QString(), bool repeat = false) {
        QKeyEvent event(type, key, mods, scan, sym, 0, text, repeat);
        QApplication::sendEvent(desktop::mainWindow()->frameView(), &event);
    }
    void press(int key, Qt::KeyboardModifiers mods, quint32 scan, quint32 sym,
               const QString& text = QString(), bool repeat = false) {
        send(QEvent::KeyPress, key, mods, scan, sym, text, repeat);
    }
    void release(int key, Qt::KeyboardModifiers mods, quint32 scan, quint32 sym,
                 const QString& text = QString(), bool repeat = false) {
        send(QEvent::KeyRelease, key, mods, scan, sym, text, repeat);
    }

  private slots:
    void initTestCase() {
        useVirtualClock();
        desktop::installSeam();
        theApp.createMainWindow();
        theApp.selectJoystickPort(1);
    }
    void cleanupTestCase() { desktop::shutdownSeam(); }
    void init() {
        for (auto& key : keyboard.keyMatrix)
            key.store(1);
        std::fill(std::begin(keyboard.scanCodeChar), std::end(keyboard.scanCodeChar), 0);
        keyboard.leftShiftState = keyboard.rightShiftState = 1;
        keyboard.joystickKeyActive = 0;
        theApp.joystickPort1 = 0;
    }

    void directKeyGivesOneKeyDownAndNoCharacter() {
        const uint8_t a = matrixEntry(2, 1);
        press(Qt::Key_A, Qt::NoModifier, kScanA, 'a', QStringLiteral("a"));
        QVERIFY(pressed(a));
        QCOMPARE(int(keyboard.scanCodeChar[kScanA]), 0); // its character was dropped
        release(Qt::Key_A, Qt::NoModifier, kScanA, 'a', QStringLiteral("a"));
        QVERIFY(!pressed(a));
    }

    void shiftedCharacterIsReleasedByItsScanCode() {
        const uint8_t one = matrixEntry(0, 7);
        press(Qt::Key_Shift, Qt::ShiftModifier, kScanShiftL, kSymShiftL);
        QVERIFY(pressed(kLeftShiftEntry));
        press(Qt::Key_Exclam, Qt::ShiftModifier, kScan1, '!', QStringLiteral("!"));
        QVERIFY(pressed(one));
        QVERIFY(pressed(kLeftShiftEntry));
        // Shift goes up first: the key now reads "1", yet "!" is what it releases.
        release(Qt::Key_Shift, Qt::NoModifier, kScanShiftL, kSymShiftL);
        release(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"));
        QVERIFY(!pressed(one));
        QVERIFY(!pressed(kLeftShiftEntry));
    }

    void autoRepeatKeepsTheKeyDownUntilTheRealRelease() {
        const uint8_t one = matrixEntry(0, 7);
        press(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"));
        for (int i = 0; i < 3; ++i) {
            release(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"), true);
            QVERIFY(pressed(one));
            press(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"), true);
            QVERIFY(pressed(one));
        }
        release(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"));
        QVERIFY(!pressed(one));
    }

    void tabReachesTheKeyboard() {
        FrameView* view = desktop::mainWindow()->frameView();
        view->setFocus();
        press(Qt::Key_Tab, Qt::NoModifier, kScanTab, 0xFF09, QStringLiteral("\t"));
        QVERIFY(pressed(matrixEntry(2, 7))); // CTRL
        release(Qt::Key_Tab, Qt::NoModifier, kScanTab, 0xFF09, QStringLiteral("\t"));
        QVERIFY(!pressed(matrixEntry(2, 7)));
    }

    void altCombinationsNeverReachTheC64() {
        press(Qt::Key_A, Qt::AltModifier, kScanA, 'a', QStringLiteral("a"));
        press(Qt::Key_1, Qt::AltModifier, kScan1, '1', QStringLiteral("1"));
        for (auto& key : keyboard.keyMatrix)
            QCOMPARE(int(key.load()), 1);
        QVERIFY(!theApp.fullScreen);
    }

    void keyLetGoWhileAltIsHeldIsReleased() {
        press(Qt::Key_A, Qt::NoModifier, kScanA, 'a', QStringLiteral("a"));
        release(Qt::Key_A, Qt::AltModifier, kScanA, 'a', QStringLiteral("a"));
        QVERIFY(!pressed(matrixEntry(2, 1)));
    }

    void altLetterOpensItsMenuInsteadOfTypingIt() {
        FrameView* view = desktop::mainWindow()->frameView();
        QVERIFY(QTest::qWaitForWindowActive(desktop::mainWindow()));
        QTest::keyClick(view, Qt::Key_F, Qt::AltModifier);
        QWidget* popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        popup->close();
        QTest::keyClick(view, Qt::Key_F);
        QVERIFY(!QApplication::activePopupWidget()); // without Alt, F is the C64's
    }

    void rightShiftIsToldFromTheLeft() {
        press(Qt::Key_Shift, Qt::ShiftModifier, kScanShiftR, kSymShiftR);
        QVERIFY(pressed(kRightShiftEntry));
        QVERIFY(!pressed(kLeftShiftEntry));
        release(Qt::Key_Shift, Qt::NoModifier, kScanShiftR, kSymShiftR);
        QVERIFY(!pressed(kRightShiftEntry));
    }

    void poundSignPressesThePoundKey() {
        press(Qt::Key_sterling, Qt::ShiftModifier, kScanPound, 0xA3, QString(QChar(0xA3)));
        QVERIFY(pressed(matrixEntry(0, 6)));
        QVERIFY(!pressed(kLeftShiftEntry)); // without SHIFT
    }

    void keypadDrivesTheJoystickWhateverNumLock() {
        // Num Lock off: keypad 8 arrives as an up arrow from the keypad.
        press(Qt::Key_Up, Qt::KeypadModifier, kScanKp8, 0xFF97);
        QCOMPARE(int(theApp.joystickPort1), 0x01);
        QVERIFY(!pressed(matrixEntry(7, 0))); // not the cursor key
        release(Qt::Key_Up, Qt::KeypadModifier, kScanKp8, 0xFF97);
        QCOMPARE(int(theApp.joystickPort1), 0);
        press(Qt::Key_8, Qt::KeypadModifier, kScanKp8, 0xFFB8, QStringLiteral("8"));
        QCOMPARE(int(theApp.joystickPort1), 0x01);
        release(Qt::Key_8, Qt::KeypadModifier, kScanKp8, 0xFFB8, QStringLiteral("8"));
    }
};

QTEST_MAIN(DesktopKeysTest)
#include "desktop_keys_test.moc"
