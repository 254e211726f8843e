// The Windows program's daily-use pieces: its own keys, a dropped file, a
// resized window's device and the settings file beside orvanel.exe.
#include "core/memory.h"
#include "host/presenter.h"
#include "host/session.h"
#include "win32_fixture.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {
// Packs the lParam of a first key press: repeat count 1 in the low word, the scan code from bit 16
// up, so 0x43 gives 0x00430001. Bit 30 stays clear, which marks the press as no auto-repeat.
LPARAM keyDown(uint8_t scanCode) {
    return LPARAM(1) | (LPARAM(scanCode) << 16);
}

// A WM_DROPFILES handle naming one file, as the shell makes it.
HDROP dropOf(const std::string& path) {
    // The list of names ends with an empty name, so the path needs its own terminator and one more
    // zero byte.
    const size_t bytes = sizeof(DROPFILES) + path.size() + 2;
    // GHND zero-fills the block. That supplies both terminators and leaves fWide at 0, which marks
    // the name as ANSI.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), path.c_str(), path.size());
    GlobalUnlock(memory);
    // By the shell's convention the handle now belongs to the receiver of the message, which frees
    // it with DragFinish.
    return HDROP(memory);
}

// Only forms the path and creates no file. GetTempPathA ends its result with a backslash, so the
// name can follow directly.
std::string tempFile(const char* name) {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}
} // namespace

TEST(DailyUse, ProgramKeysGiveTheirCommandsAndNeverReachTheC64) {
    command(ID_RUN);
    SendMessageA(mainWindow(), WM_KEYDOWN, VK_F9, keyDown(0x43));
    EXPECT_TRUE(theApp.paused.load());
    EXPECT_FALSE(emulationRunning.load());
    EXPECT_EQ(windowText(mainWindow()), "Orvanel - v0.80 [paused]");
    EXPECT_TRUE(menuChecked(ID_PAUSE));
    SendMessageA(mainWindow(), WM_KEYDOWN, VK_F9, keyDown(0x43));
    EXPECT_FALSE(theApp.paused.load());
    EXPECT_TRUE(emulationRunning.load());
    EXPECT_FALSE(menuChecked(ID_PAUSE));
    stopMachine();
    EXPECT_EQ(shortcutCommand(VK_F11, false), ID_QUICK_SAVE);
    EXPECT_EQ(shortcutCommand(VK_F11, true), ID_QUICK_LOAD);
    EXPECT_EQ(shortcutCommand(VK_SNAPSHOT, false), ID_SCREENSHOT);
    // Keys that belong to the C64 must give 0, meaning no program command.
    for (uint32_t c64Key : {uint32_t(VK_F1), uint32_t(VK_F8), uint32_t('A'), uint32_t(VK_ESCAPE),
                            uint32_t(VK_TAB), uint32_t(VK_HOME), uint32_t(VK_PRIOR)})
        EXPECT_EQ(shortcutCommand(c64Key, false), 0) << c64Key;
}

TEST(DailyUse, DroppedProgramIsAutoLoaded) {
    const std::string path = tempFile("orvanel-drop.prg");
    {
        std::ofstream file(path, std::ios::binary);
        // The first two bytes are the load address, low byte first: 00 C0 is $C000, so 5A and A5
        // belong at $C000 and $C001. The length is passed because the data starts with a zero
        // byte, which would end a plain string.
        file.write("\x00\xC0\x5A\xA5", 4);
    }
    // Cleared first, so that bytes left from earlier cannot pass the checks below.
    std::memset(c64Ram + 0xC000, 0, 2);
    SendMessageA(mainWindow(), WM_DROPFILES, WPARAM(dropOf(path)), 0);
    stopMachine();
    EXPECT_EQ(c64Ram[0xC000], 0x5A);
    EXPECT_EQ(c64Ram[0xC001], 0xA5);
    ASSERT_FALSE(session.recentFiles.empty());
    char recent[MAX_PATH] = {};
    GetMenuStringA(GetMenu(mainWindow()), ID_RECENT_FIRST, recent, sizeof recent, MF_BYCOMMAND);
    EXPECT_EQ(std::string(recent), "1 " + session.recentFiles.front());
    std::remove(path.c_str());
}

TEST(DailyUse, ResizedWindowGetsADeviceOfItsClientSize) {
    RECT outer = {0, 0, 1000, 600};
    // TRUE makes room for the menu bar. The result has a negative left and top, hence the
    // subtractions below.
    AdjustWindowRect(&outer, GetWindowLongA(mainWindow(), GWL_STYLE), TRUE);
    SetWindowPos(mainWindow(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(mainWindow(), &client);
    // Compared with the client area the window really got, as Windows may limit the size asked
    // for.
    const D3DPRESENT_PARAMETERS& made = win32::surface().presentParams;
    EXPECT_EQ(int(made.BackBufferWidth), client.right);
    EXPECT_EQ(int(made.BackBufferHeight), client.bottom);
    EXPECT_FALSE(emulationRunning.load()) << "a stopped machine stays stopped";
    // Back to twice the 368 by 271 frame for the tests that follow.
    frontend::fitClientArea(736, 542);
}

TEST(DailyUse, SettingsFileBesideTheProgramRoundTripsAndADamagedOneIsRefused) {
    const std::string file = win32::settingsFile();
    EXPECT_NE(file.find("orvanel.ini"), std::string::npos);
    theApp.newCia = true;
    addRecentFile("C:\\games\\one.d64");
    win32::saveSettings();
    // Both values are changed after saving, so only the load can bring them back.
    theApp.newCia = false;
    session.recentFiles.clear();
    EXPECT_EQ(win32::loadSettings(), "");
    EXPECT_TRUE(theApp.newCia.load());
    ASSERT_FALSE(session.recentFiles.empty());
    EXPECT_EQ(session.recentFiles.front(), "C:\\games\\one.d64");

    // The stream is a temporary: it is closed at the end of this statement, before loadSettings
    // opens the file.
    std::ofstream(file, std::ios::binary) << "[Orvanel]\r\nJoystickPort=9\r\n";
    theApp.newCia = false;
    const std::string notice = win32::loadSettings();
    EXPECT_NE(notice.find("JoystickPort = 9"), std::string::npos) << notice;
    EXPECT_FALSE(theApp.newCia.load());
    std::remove(file.c_str());
    session.recentFiles.clear();
    theApp.syncMenuChecks();
}
