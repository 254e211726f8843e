/*
 * Sends commands and key messages to the real main window and checks the flags, menu, title and
 * keyboard matrix that result. A sent message is handled before SendMessage returns, so its effect
 * can be read on the next line, while posted ones wait for win32::pumpMessages. The tests share
 * one window, one machine and one keyboard, and some check start values, so a changed option has
 * to be put back before its test ends. The key tests start with all keys up and let the hold time
 * pass before they expect a key-up to show.
 */
#include "cpu/cpuc64.h"
#include "host/presenter.h"
#include "input/keyboard.h"
#include "win32_fixture.h"

#include <algorithm>
#include <iterator>

namespace {
// Builds the lParam of a key message: a repeat count of 1, the scan code from bit 16, the extended
// flag in bit 24, Alt in bit 29 and "was already down" in bit 30. Scan code 0x1E alone gives
// 0x001E0001; with Alt held and the key already down it gives 0x601E0001.
LPARAM keyParam(uint8_t scanCode, bool altHeld = false, bool wasDown = false,
                bool extended = false) {
    return LPARAM(1) | (LPARAM(scanCode) << 16) | (extended ? LPARAM(1) << 24 : 0) |
           (altHeld ? LPARAM(1) << 29 : 0) | (wasDown ? LPARAM(1) << 30 : 0);
}

// A grey key off the keypad (the extended flag set).
LPARAM greyKeyParam(uint8_t scanCode) {
    return keyParam(scanCode, false, false, true);
}

// A matrix entry of 0 means the key is held. The port B bit comes first in the arguments, then the
// port A bit.
bool pressed(uint8_t portBBit, uint8_t portABit) {
    return keyboard.keyMatrix[matrixEntry(portBBit, portABit)].load() == 0;
}

void releaseAllKeys() {
    keyboard.releaseAll();
}

// Frame ends enough for every key to have been held its two frames.
void holdOver() {
    // The <= makes this one frame end more than the hold count.
    for (uint32_t i = 0; i <= kKeyHoldFrames; ++i)
        keyboard.endFrame();
}

SIZE clientSize(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}
} // namespace

TEST(MainWindow, FirstTitleShowsVersionAndNoSpeed) {
    EXPECT_EQ(firstTitle, "Orvanel - v0.80 [0%]");
    char className[64] = {};
    GetClassNameA(mainWindow(), className, sizeof className);
    EXPECT_STREQ(className, "c64class");
    const LONG style = GetWindowLongA(mainWindow(), GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW); // sizing border, maximise box
    EXPECT_NE(GetMenu(mainWindow()), nullptr);
}

// The compiled menu resource holds the shared table's rows, popup by popup.
TEST(MainWindow, MenuResourceFollowsTheSharedTable) {
    const HMENU bar = GetMenu(mainWindow());
    int bars = 0;
    // A submenu hangs inside a popup and takes no place on the bar, so it is left out of the
    // count.
    for (const MenuPopupInfo& info : kMenuPopups)
        bars += info.submenu ? 0 : 1;
    ASSERT_EQ(GetMenuItemCount(bar), bars);
    for (int p = 0; p < GetMenuItemCount(bar); ++p) {
        char caption[128] = {};
        GetMenuStringA(bar, UINT(p), caption, sizeof caption, MF_BYPOSITION);
        // Using the bar position as the table index relies on the top-level popups standing first
        // in the table, in bar order.
        EXPECT_STREQ(caption, kMenuPopups[p].caption);
        const HMENU popup = GetSubMenu(bar, p);
        // Position within this popup. It moves on for matching items and for submenus, not for the
        // table's rows that belong to other popups.
        int row = 0;
        for (const MenuItem& item : menuItems()) {
            if (item.popup != kMenuPopups[p].popup) continue;
            SCOPED_TRACE(item.caption);
            EXPECT_EQ(GetMenuItemID(popup, row), item.id);
            GetMenuStringA(popup, UINT(row), caption, sizeof caption, MF_BYPOSITION);
            // The menu text is the caption, then a tab and the shortcut if the item has one.
            EXPECT_EQ(std::string(caption),
                      std::string(item.caption) +
                          (item.shortcut ? std::string("\t") + item.shortcut : ""));
            ++row;
            // A submenu stands right after the item it names and takes a position of its own, so
            // the items after it are expected one place further down.
            for (const MenuPopupInfo& sub : kMenuPopups)
                if (sub.submenu && sub.parent == kMenuPopups[p].popup && sub.after == item.id) {
                    EXPECT_NE(GetSubMenu(popup, row), nullptr);
                    GetMenuStringA(popup, UINT(row), caption, sizeof caption, MF_BYPOSITION);
                    EXPECT_STREQ(caption, sub.caption);
                    ++row;
                }
        }
        // The loop looks only at rows the table knows; this catches extra ones at the end of the
        // popup.
        EXPECT_EQ(GetMenuItemCount(popup), row);
    }
}

TEST(MainWindow, OptionCommandsFlipFlagAndCheckMarkTogether) {
    const struct {
        uint16_t id;
        // A reference to the live flag, so each load below sees what the command just did.
        std::atomic<bool>& flag;
        bool initial;
    } options[] = {{ID_FAST_DISK, theApp.fastDiskAccess, true},
                   {ID_LIMIT_FPS, theApp.limitFps, true},
                   {ID_DISABLE_SPRITE_COLLISION, theApp.disableSpriteCollision, false},
                   {ID_NEW_CIA, theApp.newCia, false},
                   {ID_SID_8580, theApp.sid8580, false},
                   {ID_LIGHT_PEN_MOUSE, theApp.lightPenMouse, false}};
    for (const auto& option : options) {
        SCOPED_TRACE(option.id);
        EXPECT_EQ(option.flag.load(), option.initial);
        EXPECT_EQ(menuChecked(option.id), option.initial);
        EXPECT_EQ(command(option.id), 0);
        EXPECT_EQ(option.flag.load(), !option.initial);
        EXPECT_EQ(menuChecked(option.id), !option.initial);
        // The second flip tests the way back and also leaves the option as later tests expect it.
        command(option.id);
        EXPECT_EQ(option.flag.load(), option.initial);
        EXPECT_EQ(menuChecked(option.id), option.initial);
    }
    EXPECT_FALSE(emulationRunning.load()) << "the toggles do not start the machine";
}

// Checked at start: "Joystick in port 2", control port 2 at $DC00.
TEST(MainWindow, JoystickCommandsMoveTheTargetAndItsMark) {
    // The target is a pointer to one of the two port fields, so the test compares addresses.
    EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort2);
    EXPECT_TRUE(menuChecked(ID_JOY_PORT2));
    EXPECT_FALSE(menuChecked(ID_JOY_PORT1));
    char caption[64] = {};
    GetMenuStringA(GetMenu(mainWindow()), ID_JOY_PORT2, caption, sizeof caption, MF_BYCOMMAND);
    EXPECT_STREQ(caption, "Joystick in port 2");
    command(ID_JOY_PORT1);
    EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort1);
    EXPECT_TRUE(menuChecked(ID_JOY_PORT1));
    EXPECT_FALSE(menuChecked(ID_JOY_PORT2));
    // Back to port 2, the state this test found.
    command(ID_JOY_PORT2);
    EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort2);
    EXPECT_TRUE(menuChecked(ID_JOY_PORT2));
}

TEST(MainWindow, UnknownCommandsAndSystemKeysAreIgnored) {
    command(40006);
    command(41000);
    // One option stands in for the rest, to show that the unknown ids did not flip it.
    EXPECT_TRUE(theApp.limitFps.load());
    EXPECT_TRUE(menuChecked(ID_LIMIT_FPS));
    // Alt+F4 is swallowed: the window stays. F10 is Warp, not the menu bar.
    EXPECT_EQ(SendMessageA(mainWindow(), WM_SYSKEYDOWN, VK_F4, keyParam(0x3E, true)), 0);
    // Windows sends F10 as a system key even without Alt, hence WM_SYSKEYDOWN with the Alt bit
    // clear.
    EXPECT_EQ(SendMessageA(mainWindow(), WM_SYSKEYDOWN, VK_F10, keyParam(0x44)), 0);
    EXPECT_TRUE(theApp.warp.load());
    EXPECT_EQ(SendMessageA(mainWindow(), WM_SYSKEYDOWN, VK_F10, keyParam(0x44, false, true)), 0);
    EXPECT_TRUE(theApp.warp.load()) << "a held key's repeat does nothing";
    // Bit 30 is clear again, so this counts as a new press and switches Warp off for the tests
    // that follow.
    EXPECT_EQ(SendMessageA(mainWindow(), WM_SYSKEYDOWN, VK_F10, keyParam(0x44)), 0);
    EXPECT_FALSE(theApp.warp.load());
    // False means that no WM_QUIT was waiting, so Alt+F4 did not ask the program to end.
    EXPECT_FALSE(win32::pumpMessages());
    EXPECT_TRUE(IsWindow(mainWindow()));
    EXPECT_FALSE(theApp.fullScreen.load());
}

TEST(MainWindow, RunStartsTheStoppedMachine) {
    ASSERT_TRUE(machineReady.load());
    // The test proves nothing about Run if an earlier test left the machine going, so it ends here
    // in that case.
    ASSERT_FALSE(emulationRunning.load());
    command(ID_RUN);
    EXPECT_TRUE(emulationRunning.load());
    command(ID_RUN); // already running: nothing
    EXPECT_TRUE(emulationRunning.load());
    stopMachine();
    EXPECT_FALSE(emulationThreadActive.load());
}

TEST(MainWindow, SpeedMessageRewritesTheTitle) {
    const int32_t saved = presenter.speedPercent.load();
    presenter.speedPercent.store(400);
    // The title is text made when this message is handled; storing the number alone does not
    // change it.
    SendMessageA(mainWindow(), WM_USER, 0, 0);
    EXPECT_EQ(windowText(mainWindow()), "Orvanel - v0.80 [400%]");
    presenter.speedPercent.store(saved);
    // Sent again so that the title matches the restored number too.
    SendMessageA(mainWindow(), WM_USER, 0, 0);
}

TEST(MainWindow, QuitStopsTheMachineAndEndsTheMessageLoop) {
    // The machine runs first, so that the stop seen below is the work of the quit command.
    command(ID_RUN);
    ASSERT_TRUE(emulationRunning.load());
    command(ID_QUIT);
    EXPECT_FALSE(emulationRunning.load());
    EXPECT_FALSE(emulationThreadActive.load());
    // This pump also uses up the WM_QUIT, as a pump in a later key test expects to find none.
    EXPECT_TRUE(win32::pumpMessages()) << "WM_QUIT seen";
    // The window has to outlive the quit command, because the remaining tests still use it.
    EXPECT_TRUE(IsWindow(mainWindow()));
}

TEST(KeyMessages, DirectKeyPressesAndReleasesItsMatrixEntry) {
    releaseAllKeys();
    SendMessageA(mainWindow(), WM_KEYDOWN, 'A', keyParam(0x1E));
    EXPECT_TRUE(pressed(2, 1));
    // Without these frame ends the key-up would fall within the key's hold time, and the entry
    // could still read as pressed.
    holdOver();
    SendMessageA(mainWindow(), WM_KEYUP, 'A', keyParam(0x1E));
    EXPECT_FALSE(pressed(2, 1));
}

// The README's key map through the window messages: each host key, the C64
// key it holds down and whether the C64's SHIFT goes with it.
TEST(KeyMessages, KeyMapTableThroughTheWindowMessages) {
    // Not a matrix index, so the entry lookup below is skipped for it.
    constexpr int kNone = -1;
    // The last rows turn on the extended flag. VK_PRIOR with scan code 0x49 is the grey Page Up
    // when the flag is set and keypad 9 when it is clear; VK_HOME with 0x47 is likewise Home or
    // keypad 7. The keypad forms must press nothing.
    const struct {
        const char* what;
        UINT message;
        WPARAM code;
        LPARAM param;
        int entry;
        bool c64Shift;
    } cases[] = {
        {"Esc", WM_KEYDOWN, VK_ESCAPE, keyParam(0x01), matrixEntry(7, 7), false},
        {"Home", WM_KEYDOWN, VK_HOME, greyKeyParam(0x47), matrixEntry(3, 6), false},
        {"Insert", WM_KEYDOWN, VK_INSERT, greyKeyParam(0x52), matrixEntry(0, 0), true},
        {"cursor up", WM_KEYDOWN, VK_UP, greyKeyParam(0x48), matrixEntry(7, 0), true},
        {"Tab", WM_KEYDOWN, VK_TAB, keyParam(0x0F), matrixEntry(2, 7), false},
        {"Ctrl", WM_KEYDOWN, VK_CONTROL, keyParam(0x1D), matrixEntry(5, 7), false},
        {"F3", WM_KEYDOWN, VK_F3, keyParam(0x3D), matrixEntry(5, 0), false},
        {"^", WM_CHAR, '^', keyParam(0x07), matrixEntry(6, 6), false},
        {"_", WM_CHAR, '_', keyParam(0x0C), matrixEntry(1, 7), false},
        {"`", WM_CHAR, '`', keyParam(0x29), matrixEntry(1, 7), false},
        {"Page Up", WM_KEYDOWN, VK_PRIOR, greyKeyParam(0x49), kNone, false},
        {"keypad 9, Num Lock off", WM_KEYDOWN, VK_PRIOR, keyParam(0x49), kNone, false},
        {"keypad 7, Num Lock off", WM_KEYDOWN, VK_HOME, keyParam(0x47), kNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        releaseAllKeys();
        SendMessageA(mainWindow(), c.message, c.code, c.param);
        int down = 0;
        for (auto& key : keyboard.keyMatrix)
            down += key.load() == 0;
        // Counting the whole matrix shows that no other key went down. Insert expects 2, its own
        // entry and SHIFT; Esc expects 1 and Page Up 0.
        EXPECT_EQ(down, (c.entry != kNone) + int(c.c64Shift));
        if (c.entry != kNone) {
            EXPECT_EQ(keyboard.keyMatrix[c.entry].load(), 0);
        }
        EXPECT_EQ(pressed(7, 1), c.c64Shift);
        // Cleared after the key message, so the edge expected for Page Up has to come during the
        // frame ends that follow.
        cpuC64.nmiPending = false;
        holdOver();
        // Only the grey Page Up is RESTORE: an edge on the NMI line.
        EXPECT_EQ(cpuC64.nmiPending, std::string(c.what) == "Page Up");
        cpuC64.nmiPending = false; // the machine never takes it here
        // A character message carries no virtual key code, so its key-up gets 0x30, the code of
        // the 0 key. That code matches none of the characters in the table, which leaves the scan
        // code to find the entry to release.
        SendMessageA(mainWindow(), WM_KEYUP, c.message == WM_CHAR ? 0x30 : c.code, c.param);
        // Reads each entry and counts the zeros, so a SHIFT left behind would show here as well as
        // the key itself.
        EXPECT_EQ(std::count(std::begin(keyboard.keyMatrix), std::end(keyboard.keyMatrix), 0), 0);
    }
    releaseAllKeys();
}

TEST(KeyMessages, CharacterKeyIsReleasedByItsScanCode) {
    releaseAllKeys();
    SendMessageA(mainWindow(), WM_CHAR, '!', keyParam(0x02));
    // One character holds two entries, since the C64 types '!' as SHIFT and 1.
    EXPECT_TRUE(pressed(0, 7)) << "1";
    EXPECT_TRUE(pressed(7, 1)) << "left SHIFT";
    holdOver();
    // The key-up carries the key's own code ('1'), not a direct key.
    SendMessageA(mainWindow(), WM_KEYUP, '1', keyParam(0x02));
    // Scan code 0x02 is all that ties this key-up to the '!', and it has to release both entries.
    EXPECT_FALSE(pressed(0, 7));
    EXPECT_FALSE(pressed(7, 1));
}

TEST(KeyMessages, KeyLetGoWhileAltIsHeldIsReleased) {
    releaseAllKeys();
    SendMessageA(mainWindow(), WM_KEYDOWN, 'A', keyParam(0x1E));
    holdOver();
    // While Alt is down Windows reports the release as WM_SYSKEYUP, not WM_KEYUP; if that were
    // ignored, A would stay down in the matrix.
    SendMessageA(mainWindow(), WM_SYSKEYUP, 'A', keyParam(0x1E, true, true));
    EXPECT_FALSE(pressed(2, 1));
}

TEST(KeyMessages, DirectKeyDropsTheCharacterQueuedBehindIt) {
    releaseAllKeys();
    // Posted, not sent, so that the character is already waiting in the queue when the key-down is
    // handled. Both messages carry scan code 0x4B.
    PostMessageA(mainWindow(), WM_KEYDOWN, VK_LEFT, greyKeyParam(0x4B));
    PostMessageA(mainWindow(), WM_CHAR, '*', keyParam(0x4B));
    EXPECT_FALSE(win32::pumpMessages());
    EXPECT_TRUE(pressed(2, 0)) << "CRSR left/right";
    EXPECT_TRUE(pressed(7, 1)) << "with left SHIFT";
    EXPECT_FALSE(pressed(1, 6)) << "the '*' never arrived";
    holdOver();
    SendMessageA(mainWindow(), WM_KEYUP, VK_LEFT, greyKeyParam(0x4B));
    EXPECT_FALSE(pressed(2, 0));
}

// The switch re-creates the window; the fresh menu's marks follow the flags.
TEST(MainWindow, AltEnterTwiceGivesACentredWindowWithMarksFromTheFlags) {
    // Both settings leave their start values first, so a new menu that merely showed its default
    // marks would fail the checks.
    command(ID_LIMIT_FPS);
    command(ID_JOY_PORT1);
    ASSERT_FALSE(theApp.limitFps.load());
    // Kept so that the test can tell the new window from the old one and see the old one
    // destroyed.
    const HWND windowed = mainWindow();

    SendMessageA(windowed, WM_SYSKEYDOWN, VK_RETURN, keyParam(0x1C, true));
    // Does nothing if the switch left the machine stopped; otherwise it ends the emulation thread
    // before the checks.
    stopMachine();
    const HWND full = mainWindow();
    EXPECT_TRUE(theApp.fullScreen.load());
    EXPECT_NE(full, windowed);
    EXPECT_FALSE(IsWindow(windowed));
    EXPECT_TRUE(GetWindowLongA(full, GWL_STYLE) & WS_POPUP);
    EXPECT_FALSE(menuChecked(ID_LIMIT_FPS));
    EXPECT_TRUE(menuChecked(ID_JOY_PORT1));

    // A held key repeats with bit 30 set: no second switch.
    SendMessageA(full, WM_SYSKEYDOWN, VK_RETURN, keyParam(0x1C, true, true));
    EXPECT_EQ(mainWindow(), full);

    // Bit 30 is clear, so this is a new press and switches back to a window.
    SendMessageA(full, WM_SYSKEYDOWN, VK_RETURN, keyParam(0x1C, true));
    stopMachine();
    const HWND back = mainWindow();
    EXPECT_FALSE(theApp.fullScreen.load());
    EXPECT_TRUE(IsWindow(back));
    const SIZE client = clientSize(back);
    EXPECT_EQ(client.cx, 736);
    EXPECT_EQ(client.cy, 542);
    RECT outer;
    GetWindowRect(back, &outer);
    // Centring goes by the outer size, borders included, not the client size. For example, a
    // window 752 wide on a screen of 1920 has its left edge at 584.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
    EXPECT_FALSE(menuChecked(ID_LIMIT_FPS));
    // This option was not touched, so its mark must have survived both new windows.
    EXPECT_TRUE(menuChecked(ID_FAST_DISK));
    EXPECT_TRUE(menuChecked(ID_JOY_PORT1));
    EXPECT_FALSE(menuChecked(ID_JOY_PORT2));
    EXPECT_NE(win32::surface().device, nullptr) << "the new window has its own device";

    // Puts back the two settings changed at the top, for the tests that run after this one.
    command(ID_LIMIT_FPS);
    command(ID_JOY_PORT2);
    EXPECT_TRUE(theApp.limitFps.load());
}
