// The window half (host/frontend.h) on Windows: the main window with its
// menu, the message handling, the non-blocking message loop, the title and
// the file dialogs.
#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "dialogs.h"
#include "drive/cpu1541.h"
#include "host/frontend.h"
#include "host/keyrouter.h"
#include "host/lightpen.h"
#include "host/presenter.h"
#include "host/session.h"
#include "orvanel_version.h"
#include "resource.h"
#include "sound/soundout.h"
#include "win32host.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>
#include <windowsx.h>

#include <memory>

namespace {
constexpr char kClassName[] = "c64class";

// A window the user may size and maximise; the picture keeps its
// proportions inside (host/presenter.h).
constexpr DWORD kWindowedStyle = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
constexpr DWORD kFullScreenStyle = WS_POPUP;

bool inSizeMove = false;    // the user is dragging the window's border
bool placingWindow = false; // inside CreateWindow: the device is made after it

constexpr LPARAM kAltHeld = LPARAM(1) << 29;
constexpr LPARAM kKeyWasDown = LPARAM(1) << 30;

constexpr DWORD kOpenFlags =
    OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
static_assert(kOpenFlags == 0x81804);

uint8_t scanCodeOf(LPARAM lParam) {
    return uint8_t((lParam >> 16) & 0xFF);
}

constexpr LPARAM kExtendedKey = LPARAM(1) << 24;

// With Num Lock off the keypad sends the navigation keys' codes, told from
// the grey keys only by the missing extended flag. They get their keypad
// codes back, so the keypad joystick works whatever Num Lock says and
// keypad 9 is never Page Up's RESTORE.
constexpr struct {
    WPARAM navigation;
    uint32_t keypad;
} kKeypadNavigation[] = {
    {VK_INSERT, VK_NUMPAD0}, {VK_END, VK_NUMPAD1},   {VK_DOWN, VK_NUMPAD2},  {VK_NEXT, VK_NUMPAD3},
    {VK_LEFT, VK_NUMPAD4},   {VK_CLEAR, VK_NUMPAD5}, {VK_RIGHT, VK_NUMPAD6}, {VK_HOME, VK_NUMPAD7},
    {VK_UP, VK_NUMPAD8},     {VK_PRIOR, VK_NUMPAD9},
};

uint32_t virtualKeyOf(WPARAM wParam, LPARAM lParam) {
    if (!(lParam & kExtendedKey))
        for (const auto& k : kKeypadNavigation)
            if (k.navigation == wParam) return k.keypad;
    return uint32_t(wParam);
}

HMENU mainMenu() {
    return GetMenu(win32::mainWindow);
}

MENUITEMINFOA menuState(UINT state) {
    MENUITEMINFOA item = {};
    item.cbSize = 48; // the size with hbmpItem
    item.fMask = MIIM_STATE;
    item.fState = state;
    return item;
}

void removeQueued(UINT message, HWND window) {
    MSG msg;
    PeekMessageA(&msg, window, message, message, PM_REMOVE);
}

// The picture of a resized window: a device of the new client size, made
// with the emulation thread held.
void followClientSize() {
    if (placingWindow || inSizeMove || theApp.fullScreen || !win32::mainWindow) return;
    int32_t w = 0, h = 0;
    RECT client;
    if (!GetClientRect(win32::mainWindow, &client) || client.right <= 0 || client.bottom <= 0)
        return; // minimised
    w = client.right;
    h = client.bottom;
    const D3DPRESENT_PARAMETERS& made = win32::surface().presentParams;
    if (win32::surface().device && int32_t(made.BackBufferWidth) == w &&
        int32_t(made.BackBufferHeight) == h)
        return;
    const bool wasRunning = emulationRunning.load(std::memory_order_acquire);
    if (wasRunning) theApp.stopEmulation();
    presenter.initialize(win32::mainWindow);
    if (wasRunning) theApp.startEmulation();
}

// The Recent submenu: the one popup inside File.
HMENU recentMenu() {
    const HMENU file = GetSubMenu(mainMenu(), 0);
    for (int i = 0, n = GetMenuItemCount(file); i < n; ++i)
        if (HMENU sub = GetSubMenu(file, i)) return sub;
    return nullptr;
}

std::string recentTexts[kRecentFileCount];

std::string folderOf(const char* path) {
    std::string p = path;
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}
} // namespace

// ---- remembered settings: orvanel.ini beside orvanel.exe ----

std::string win32::settingsFile() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    return folderOf(exe) + "\\orvanel.ini";
}

std::string win32::loadSettings() {
    const std::string file = settingsFile();
    session.settingsFolder = session.programFolder = folderOf(file.c_str());
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return {}; // the first start: the defaults
    std::string text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
        text.append(block, n);
    std::fclose(in);
    SettingsMap values;
    std::string problem;
    if (readSettingsIni(text, values, problem) && applySettings(values, problem)) return {};
    return damagedSettingsNotice(file, problem);
}

void win32::saveSettings() {
    RECT client, outer;
    if (mainWindow && !theApp.fullScreen && !IsIconic(mainWindow) &&
        GetClientRect(mainWindow, &client) && GetWindowRect(mainWindow, &outer)) {
        windowPlacement.width = client.right;
        windowPlacement.height = client.bottom;
        windowPlacement.x = outer.left;
        windowPlacement.y = outer.top;
    }
    const std::string text = writeSettingsIni(currentSettings());
    if (std::FILE* out = std::fopen(settingsFile().c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

HINSTANCE win32::appInstance = nullptr;
HWND win32::mainWindow = nullptr;

namespace {
// The open or the save dialog for `choice`. Filter: description,
// "*.EXT;*.EXT", and the empty pair that ends the list; a saved name
// without an extension gets the first one.
std::string fileDialog(const FileChoice& choice, bool save) {
    std::string pattern;
    for (int i = 0; i < choice.extensionCount; ++i)
        pattern += std::string(i ? ";*." : "*.") + choice.extensions[i];
    const std::string filter = std::string(choice.description) + '\0' + pattern + '\0' + '\0';
    char path[MAX_PATH] = {};
    OPENFILENAMEA request = {};
    static_assert(sizeof request == 88);
    request.lStructSize = sizeof request;
    request.hwndOwner = win32::mainWindow;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = sizeof path;
    request.lpstrInitialDir = "./";
    if (save) {
        request.lpstrDefExt = choice.extensions[0];
        request.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        return GetSaveFileNameA(&request) ? path : std::string();
    }
    request.Flags = kOpenFlags;
    return GetOpenFileNameA(&request) ? path : std::string();
}
} // namespace

std::string frontend::chooseFile(const FileChoice& choice) {
    return fileDialog(choice, false);
}

std::string frontend::chooseSaveFile(const FileChoice& choice) {
    return fileDialog(choice, true);
}

std::string frontend::chooseFolder(const char* title) {
    BROWSEINFOA request = {};
    request.hwndOwner = win32::mainWindow;
    request.lpszTitle = title;
    request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&request);
    if (!chosen) return {};
    char path[MAX_PATH] = {};
    const bool named = SHGetPathFromIDListA(chosen, path);
    CoTaskMemFree(chosen);
    return named ? std::string(path) : std::string();
}

// Windows menus cannot hide a row: the Recent rows are made anew, only the used ones.
void frontend::setMenuText(uint16_t id, const std::string& text) {
    if (id < ID_RECENT_FIRST || id > ID_RECENT_LAST) return;
    recentTexts[id - ID_RECENT_FIRST] = text;
    const HMENU recent = recentMenu();
    if (!recent) return;
    for (int i = 0; i < kRecentFileCount; ++i)
        DeleteMenu(recent, UINT(ID_RECENT_FIRST + i), MF_BYCOMMAND);
    for (int i = 0; i < kRecentFileCount; ++i)
        if (!recentTexts[i].empty())
            AppendMenuA(recent, MF_STRING, UINT_PTR(ID_RECENT_FIRST + i), recentTexts[i].c_str());
}

int win32::run(HINSTANCE instance) {
    appInstance = instance;
    installSeam();
    std::vector<std::string> words;
    for (int i = 1; i < __argc; ++i)
        words.push_back(__argv[i]);
    const CommandLine line = parseCommandLine(words);
    const std::string settingsNotice = loadSettings();
    // The debugger's list views are common controls.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    frontend::createMainWindow();
    if (!mainWindow) return 1; // no window: nothing to run the machine in
    DragAcceptFiles(mainWindow, TRUE);
    soundOut.init(mainWindow);
    useRomFolder(pickRomFolder(line.romDir, session.chosenRomFolder, session.programFolder));
    theApp.resetMachine();
    theApp.startEmulation();
    theApp.showStartNotices(); // modal: the machine already runs behind it
    if (!settingsNotice.empty()) host.notices->messageBox(settingsNotice.c_str(), ORVANEL_NAME);
    if (!line.error.empty())
        host.notices->messageBox(("orvanel.exe [--rom-dir DIR] [FILE]\n" + line.error).c_str(),
                                 "Error");
    else if (!line.file.empty())
        theApp.autoLoadNamedFile(line.file); // refused: the error box, the machine as booted
    // Between messages the thread waits for the next one instead of spinning
    // on an empty queue; every message still goes through pumpMessages.
    while (!pumpMessages())
        WaitMessage();
    presenter.releaseDevice();
    saveSettings();
    return 0;
}

void frontend::createMainWindow() {
    const HINSTANCE instance = win32::appInstance;
    WNDCLASSA windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = win32::mainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_ORVANEL));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass); // a second registration fails harmlessly

    // The remembered client size (at first 736 x 542) with the frame around it.
    RECT outer = {0, 0, windowPlacement.width, windowPlacement.height};
    AdjustWindowRect(&outer, kWindowedStyle, TRUE);
    const bool placed = windowPlacement.x >= 0 && windowPlacement.y >= 0;
    placingWindow = true;
    const HWND window = CreateWindowExA(
        0, kClassName, ORVANEL_NAME, theApp.fullScreen ? kFullScreenStyle : kWindowedStyle,
        placed ? windowPlacement.x : CW_USEDEFAULT, placed ? windowPlacement.y : CW_USEDEFAULT,
        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    win32::mainWindow = window;
    // A new window gets a fresh menu from the resource: its marks follow the flags.
    theApp.syncMenuChecks();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    placingWindow = false;
    theApp.updateTitle();
    DragAcceptFiles(window, TRUE);
    presenter.initialize(window);
    SetActiveWindow(window);
    SetForegroundWindow(window);
}

LRESULT CALLBACK win32::mainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY:
        theApp.stopEmulation();
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        // The program's own keys (F9, F11) never reach the C64.
        if (const uint16_t command = shortcutCommand(uint32_t(wParam), GetKeyState(VK_SHIFT) < 0)) {
            if (!(lParam & kKeyWasDown)) theApp.menuCommand(command);
            return 0;
        }
        // A direct key's character is not typed as well: drop the WM_CHAR
        // that TranslateMessage queued for it.
        if (keyRouter::keyDown(virtualKeyOf(wParam, lParam), scanCodeOf(lParam)))
            removeQueued(WM_CHAR, hwnd);
        return 0;
    case WM_KEYUP:
        // Print Screen arrives only as its release.
        if (wParam == VK_SNAPSHOT) {
            theApp.menuCommand(ID_SCREENSHOT);
            return 0;
        }
        keyRouter::keyUp(virtualKeyOf(wParam, lParam), scanCodeOf(lParam));
        return 0;
    case WM_SYSKEYUP:
        // A key let go while Alt is held must not stay down in the matrix;
        // the system keeps its own handling of the release (Alt's menu).
        keyRouter::keyUp(virtualKeyOf(wParam, lParam), scanCodeOf(lParam));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CHAR: keyRouter::character(uint8_t(wParam), scanCodeOf(lParam)); return 0;
    case WM_SYSKEYDOWN:
        // Alt+Enter switches once per press; F10 (a system key) is Warp;
        // Alt+letter opens the menu with that letter; every other system
        // key is swallowed, so Alt+F4 does nothing.
        if (wParam == VK_RETURN && (lParam & kAltHeld) && !(lParam & kKeyWasDown)) {
            theApp.stopEmulation();
            presenter.toggleFullScreen();
            theApp.resumeEmulation();
        } else if (wParam == VK_F10 && !(lParam & kAltHeld)) {
            if (!(lParam & kKeyWasDown)) theApp.menuCommand(ID_WARP);
        } else if (wParam >= 'A' && wParam <= 'Z' && (lParam & kAltHeld)) {
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
        return 0;
    case WM_ENTERSIZEMOVE: inSizeMove = true; return 0;
    case WM_EXITSIZEMOVE:
        inSizeMove = false;
        followClientSize();
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) followClientSize();
        return 0;
    case WM_ERASEBKGND: {
        // Black bars until the device draws over the new size.
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(HDC(wParam), &client, HBRUSH(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    case WM_DROPFILES: {
        // A dropped file is Auto Loaded; Shift: a disk image is only inserted.
        const HDROP drop = HDROP(wParam);
        char path[MAX_PATH] = {};
        const bool named = DragQueryFileA(drop, 0, path, sizeof path) > 0;
        DragFinish(drop);
        if (named) theApp.dropFile(path, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        // The left button over the picture is the light pen (when the option is on).
        RECT client;
        GetClientRect(hwnd, &client);
        double x = -1, y = -1;
        clientToFrame(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), client.right - client.left,
                      client.bottom - client.top, theApp.fullScreen, x, y);
        mouseLightPen((wParam & MK_LBUTTON) != 0, x, y);
        return 0;
    }
    case WM_COMMAND: theApp.menuCommand(LOWORD(wParam)); return 0;
    case WM_USER: theApp.updateTitle(); return 0;
    case WM_APP: reinterpret_cast<void (*)()>(lParam)(); return 0; // host.notices' queued call
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool win32::pumpMessages() {
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (msg.message == WM_QUIT) quit = true;
        Sleep(10);
    }
    return quit;
}

// The WM_QUIT that the old window's WM_DESTROY posts is consumed here, so
// replacing the window never ends the program.
void frontend::destroyMainWindow() {
    removeQueued(WM_QUIT, nullptr);
    PostQuitMessage(0);
    removeQueued(WM_QUIT, nullptr);
    // Only a destroyed window posts the WM_QUIT to wait for.
    if (DestroyWindow(win32::mainWindow)) {
        while (!win32::pumpMessages()) {
        }
    }
}

void frontend::fitClientArea(int width, int height) {
    const HWND window = win32::mainWindow;
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const int w = width + ((outer.right - outer.left) - (client.right - client.left));
    const int h = height + ((outer.bottom - outer.top) - (client.bottom - client.top));
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    SetWindowPos(window, HWND_NOTOPMOST, x, y, w, h, 0); // the device follows (WM_SIZE)
}

void frontend::showTitle(const char* text) {
    SetWindowTextA(win32::mainWindow, text);
}

void frontend::setMenuCheck(uint16_t id, bool checked) {
    MENUITEMINFOA item = menuState(0);
    GetMenuItemInfoA(mainMenu(), id, FALSE, &item);
    item.fState = checked ? (item.fState | MFS_CHECKED) : (item.fState & ~UINT(MFS_CHECKED));
    SetMenuItemInfoA(mainMenu(), id, FALSE, &item);
}

void frontend::showDebugger(CPU6510& cpu) {
    const auto debugger = std::make_unique<DebugDlg>(win32::mainWindow);
    debugger->setCpu(&cpu);
    debugger->doModal();
}

void frontend::postQuit() {
    PostQuitMessage(0);
}

void frontend::showAboutBox() {
    AboutDlg about(win32::mainWindow);
    about.doModal();
}
