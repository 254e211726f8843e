// Key routing: Qt key events reach the C64 keyboard as the host's key
// messages would — direct keys by code, everything else by the character
// typed, released through the key's scan code.
#include "desktop_fixture.h"

#include "cpu/cpuc64.h"
#include "desktop/mainwindow.h"
#include "input/keyboard.h"

#include <QKeyEvent>
#include <QtTest>

namespace {
// X keycodes and keysyms of the keys used.
constexpr quint32 kScanA = 38, kScan1 = 10, kScanTab = 23, kScanShiftL = 50, kScanShiftR = 62;
constexpr quint32 kScanKp8 = 80, kScanPound = 49;
// Both Shift keys arrive as Qt::Key_Shift; the keysym and the scan code are what differs between
// them.
constexpr quint32 kSymShiftL = 0xFFE1, kSymShiftR = 0xFFE2;

// The matrix is active low: an entry reads 0 while its key is down and 1 while it is up.
bool pressed(uint8_t entry) {
    return keyboard.keyMatrix[entry].load() == 0;
}

// Frame ends enough for every key to have been held its two frames.
void holdOver() {
    // The `<=` runs one frame end more than the hold itself: for two frames, i takes 0, 1 and 2.
    for (uint32_t i = 0; i <= kKeyHoldFrames; ++i)
        keyboard.endFrame();
}
} // namespace

// The keyboard is a global that outlives each case, so init() clears it before every one. Events
// are delivered synchronously, and the cases call endFrame() themselves where frames must pass,
// since no emulation is started here.
class DesktopKeysTest : public QObject {
    Q_OBJECT

    void send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan, quint32 sym,
              const QString& text = QString(), bool repeat = false) {
        // The shorter QKeyEvent constructor carries no native scan code or keysym, and the
        // translation needs both. The 0 stands for the native modifiers.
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
        frontend::createMainWindow();
        // The keypad case reads joystickPort1, so the keypad has to be steering that port.
        theApp.selectJoystickPort(1);
    }
    void cleanupTestCase() { desktop::shutdownSeam(); }
    void init() {
        keyboard.releaseAll();
        // A character remembered for a scan code in one case would otherwise still be there when
        // the next case releases that key.
        std::fill(std::begin(keyboard.scanCodeChar), std::end(keyboard.scanCodeChar), 0);
        keyboard.joystickKeyActive = 0;
        theApp.joystickPort1 = 0;
    }

    // The README's key map through the Qt translation: each host key, the
    // C64 key it holds down and whether the C64's SHIFT goes with it.
    void keyMapTableThroughTheQtTranslation() {
        // `entry` is an int so that it can hold -1; it is narrowed to uint8_t only after the check
        // against kNone.
        constexpr int kNone = -1;
        // hostShift is what the user holds and c64Shift what the C64 must see, and the two may
        // differ. "^" is typed with Shift but must arrive without it, while Insert is typed
        // without Shift and must bring SHIFT along.
        const struct {
            const char* what;
            int key;
            Qt::KeyboardModifiers mods;
            quint32 scan, sym;
            QString text;
            bool hostShift;
            int entry;
            bool c64Shift;
        } cases[] = {
            {"Esc", Qt::Key_Escape, Qt::NoModifier, 9, 0xFF1B, "\x1b", false, matrixEntry(7, 7),
             false},
            {"Home", Qt::Key_Home, Qt::NoModifier, 110, 0xFF50, "", false, matrixEntry(3, 6),
             false},
            {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 110, 0xFF50, "", true,
             matrixEntry(3, 6), true},
            {"Insert", Qt::Key_Insert, Qt::NoModifier, 118, 0xFF63, "", false, matrixEntry(0, 0),
             true},
            {"^", Qt::Key_AsciiCircum, Qt::ShiftModifier, 15, '^', "^", true, matrixEntry(6, 6),
             false},
            {"_", Qt::Key_Underscore, Qt::ShiftModifier, 20, '_', "_", true, matrixEntry(1, 7),
             false},
            {"`", Qt::Key_QuoteLeft, Qt::NoModifier, 49, '`', "`", false, matrixEntry(1, 7), false},
            {"pi", Qt::Key_unknown, Qt::NoModifier, 33, 0x7F0, QString(QChar(0x3C0)), false,
             matrixEntry(6, 6), true},
            {"Tab", Qt::Key_Tab, Qt::NoModifier, kScanTab, 0xFF09, "\t", false, matrixEntry(2, 7),
             false},
            {"Ctrl", Qt::Key_Control, Qt::ControlModifier, 37, 0xFFE3, "", false, matrixEntry(5, 7),
             false},
            {"F2", Qt::Key_F2, Qt::NoModifier, 68, 0xFFBF, "", false, matrixEntry(4, 0), true},
            {"Page Up", Qt::Key_PageUp, Qt::NoModifier, 112, 0xFF55, "", false, kNone, false},
            {"keypad 9", Qt::Key_PageUp, Qt::KeypadModifier, 81, 0xFF9A, "", false, kNone, false},
        };
        for (const auto& c : cases) {
            // init() runs once for the whole table, so each row clears the matrix itself.
            keyboard.releaseAll();
            if (c.hostShift) press(Qt::Key_Shift, Qt::ShiftModifier, kScanShiftL, kSymShiftL);
            press(c.key, c.mods, c.scan, c.sym, c.text);
            int down = 0;
            for (auto& key : keyboard.keyMatrix)
                down += key.load() == 0;
            // Counting the entries that are down catches stray keys as well as missing ones.
            // Insert expects 1 + 1 = 2, Esc 1 + 0 = 1 and Page Up 0 + 0 = 0.
            QVERIFY2(down == (c.entry != kNone) + int(c.c64Shift), c.what);
            QVERIFY2(c.entry == kNone || pressed(uint8_t(c.entry)), c.what);
            QVERIFY2(pressed(kLeftShiftEntry) == c.c64Shift, c.what);
            // A key stays down for its minimum hold even when it is let go earlier, so the frames
            // pass before the release.
            holdOver();
            release(c.key, c.mods, c.scan, c.sym, c.text);
            if (c.hostShift) release(Qt::Key_Shift, Qt::NoModifier, kScanShiftL, kSymShiftL);
            holdOver();
            for (auto& key : keyboard.keyMatrix)
                QVERIFY2(key.load() == 1, c.what);
        }
    }

    // Page Up is RESTORE: one pulse on the NMI line per press, none while held.
    void pageUpPullsTheNmiLineOncePerPress() {
        // Starts with the NMI line and its latch clear, so that what follows comes from the key
        // alone.
        cpuC64.reset();
        keyboard.releaseAll();
        press(Qt::Key_PageUp, Qt::NoModifier, 112, 0xFF55);
        QVERIFY(!cpuC64.nmiLine); // the machine takes it at its frame end
        keyboard.endFrame();
        QVERIFY(cpuC64.nmiLine);
        QVERIFY(cpuC64.nmiPending);
        // No instruction runs here to take the interrupt, so the latch is cleared by hand. If it
        // is set again below, a new pulse has caused it.
        cpuC64.nmiPending = false;
        press(Qt::Key_PageUp, Qt::NoModifier, 112, 0xFF55, QString(), true); // auto-repeat
        keyboard.endFrame();
        // The line is up for one frame only: the next frame end drops it, even though the key is
        // still held.
        QVERIFY(!cpuC64.nmiLine);
        keyboard.endFrame();
        QVERIFY(!cpuC64.nmiPending);
        release(Qt::Key_PageUp, Qt::NoModifier, 112, 0xFF55);
        // After a real release the same key pulls the line again.
        press(Qt::Key_PageUp, Qt::NoModifier, 112, 0xFF55);
        keyboard.endFrame();
        QVERIFY(cpuC64.nmiPending);
        release(Qt::Key_PageUp, Qt::NoModifier, 112, 0xFF55);
        keyboard.endFrame();
        cpuC64.reset();
    }

    void directKeyGivesOneKeyDownAndNoCharacter() {
        const uint8_t a = matrixEntry(2, 1);
        press(Qt::Key_A, Qt::NoModifier, kScanA, 'a', QStringLiteral("a"));
        QVERIFY(pressed(a));
        // The key event also carries the text "a"; acting on it as well would press the key a
        // second time by its character.
        QCOMPARE(int(keyboard.scanCodeChar[kScanA]), 0); // its character was dropped
        holdOver();
        release(Qt::Key_A, Qt::NoModifier, kScanA, 'a', QStringLiteral("a"));
        QVERIFY(!pressed(a));
    }

    void shiftedCharacterIsReleasedByItsScanCode() {
        // On the C64 "!" is SHIFT with 1, so two entries go down and both have to come up again.
        const uint8_t one = matrixEntry(0, 7);
        press(Qt::Key_Shift, Qt::ShiftModifier, kScanShiftL, kSymShiftL);
        QVERIFY(pressed(kLeftShiftEntry));
        press(Qt::Key_Exclam, Qt::ShiftModifier, kScan1, '!', QStringLiteral("!"));
        QVERIFY(pressed(one));
        QVERIFY(pressed(kLeftShiftEntry));
        // Shift goes up first: the key now reads "1", yet "!" is what it releases.
        holdOver();
        release(Qt::Key_Shift, Qt::NoModifier, kScanShiftL, kSymShiftL);
        // Key and text now say "1", but scan code 10 is the one that was pressed, and it leads
        // back to the "!" remembered for it.
        release(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"));
        QVERIFY(!pressed(one));
        QVERIFY(!pressed(kLeftShiftEntry));
    }

    void autoRepeatKeepsTheKeyDownUntilTheRealRelease() {
        const uint8_t one = matrixEntry(0, 7);
        press(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"));
        for (int i = 0; i < 3; ++i) {
            // Auto-repeat arrives as release and press pairs marked as repeats. Acting on such a
            // release would make the held key bounce on the C64.
            release(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"), true);
            QVERIFY(pressed(one));
            press(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"), true);
            QVERIFY(pressed(one));
        }
        holdOver();
        release(Qt::Key_1, Qt::NoModifier, kScan1, '1', QStringLiteral("1"));
        QVERIFY(!pressed(one));
    }

    void tabReachesTheKeyboard() {
        FrameView* view = desktop::mainWindow()->frameView();
        // Qt by default uses Tab to move the focus before a widget sees it as a key press, so this
        // checks that the view gets it as a key.
        view->setFocus();
        press(Qt::Key_Tab, Qt::NoModifier, kScanTab, 0xFF09, QStringLiteral("\t"));
        QVERIFY(pressed(matrixEntry(2, 7))); // CTRL
        holdOver();
        release(Qt::Key_Tab, Qt::NoModifier, kScanTab, 0xFF09, QStringLiteral("\t"));
        QVERIFY(!pressed(matrixEntry(2, 7)));
    }

    void altCombinationsNeverReachTheC64() {
        // A goes by its key code and 1 by its character, so both routes are checked for letting
        // Alt combinations through.
        press(Qt::Key_A, Qt::AltModifier, kScanA, 'a', QStringLiteral("a"));
        press(Qt::Key_1, Qt::AltModifier, kScan1, '1', QStringLiteral("1"));
        for (auto& key : keyboard.keyMatrix)
            QCOMPARE(int(key.load()), 1);
        QVERIFY(!theApp.fullScreen);
    }

    void keyLetGoWhileAltIsHeldIsReleased() {
        press(Qt::Key_A, Qt::NoModifier, kScanA, 'a', QStringLiteral("a"));
        holdOver();
        // Alt blocks presses but must not block this release, or A would stay down on the C64
        // after the user has let go.
        release(Qt::Key_A, Qt::AltModifier, kScanA, 'a', QStringLiteral("a"));
        QVERIFY(!pressed(matrixEntry(2, 1)));
    }

    void altLetterOpensItsMenuInsteadOfTypingIt() {
        FrameView* view = desktop::mainWindow()->frameView();
        // Menu shortcuts match only in the active window. QTest::keyClick is used below because it
        // offers the key to the shortcuts first, which send() does not.
        QVERIFY(QTest::qWaitForWindowActive(desktop::mainWindow()));
        QTest::keyClick(view, Qt::Key_F, Qt::AltModifier);
        QWidget* popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        // An open popup would take the next key and would still be found by the check after it.
        popup->close();
        QTest::keyClick(view, Qt::Key_F);
        QVERIFY(!QApplication::activePopupWidget()); // without Alt, F is the C64's
    }

    void rightShiftIsToldFromTheLeft() {
        press(Qt::Key_Shift, Qt::ShiftModifier, kScanShiftR, kSymShiftR);
        QVERIFY(pressed(kRightShiftEntry));
        QVERIFY(!pressed(kLeftShiftEntry));
        holdOver();
        release(Qt::Key_Shift, Qt::NoModifier, kScanShiftR, kSymShiftR);
        QVERIFY(!pressed(kRightShiftEntry));
    }

    void poundSignPressesThePoundKey() {
        // The host types this character with Shift, but the C64 has a key of its own for it, so
        // the Shift in the modifiers must not be passed on.
        press(Qt::Key_sterling, Qt::ShiftModifier, kScanPound, 0xA3, QString(QChar(0xA3)));
        QVERIFY(pressed(matrixEntry(0, 6)));
        QVERIFY(!pressed(kLeftShiftEntry)); // without SHIFT
    }

    void keypadDrivesTheJoystickWhateverNumLock() {
        // Num Lock off: keypad 8 arrives as an up arrow from the keypad.
        press(Qt::Key_Up, Qt::KeypadModifier, kScanKp8, 0xFF97);
        // Bit 0 is up, and a set bit means the direction is held, the reverse of the key matrix.
        QCOMPARE(int(theApp.joystickPort1), 0x01);
        QVERIFY(!pressed(matrixEntry(7, 0))); // not the cursor key
        release(Qt::Key_Up, Qt::KeypadModifier, kScanKp8, 0xFF97);
        // Joystick directions have no minimum hold: the bit clears at once, with no frame end in
        // between.
        QCOMPARE(int(theApp.joystickPort1), 0);
        // With Num Lock on, the same key arrives as the digit 8 with a text; the keypad modifier
        // must still send it to the joystick and not type it.
        press(Qt::Key_8, Qt::KeypadModifier, kScanKp8, 0xFFB8, QStringLiteral("8"));
        QCOMPARE(int(theApp.joystickPort1), 0x01);
        release(Qt::Key_8, Qt::KeypadModifier, kScanKp8, 0xFFB8, QStringLiteral("8"));
    }
};

QTEST_MAIN(DesktopKeysTest)
#include "desktop_keys_test.moc"
