// The window half (host/frontend.h) on Windows: the main window with its
// menu, the message handling, the non-blocking message loop, the title and
// the file dialogs.
#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "dialogs.h"
#include "drive/cpu1541.h"
#include "host/frontend.h"
#include "host/keyrouter.h"
#include "host/presenter.h"
#include "orvanel_version.h"
#include "resource.h"
#include "sound/soundout.h"
#include "win32host.h"

#include <commctrl.h>
#include <commdlg.h>

#include <memory>

namespace {
constexpr char kClassName[] = "c64class";

// A fixed-size window: caption, system menu and minimise box, no sizing
// border and no maximise box.
constexpr DWORD kWindowedStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(kWindowedStyle == 0x10CA0000);
constexpr DWORD kFullScreenStyle = WS_POPUP;

constexpr int kPictureWidth = 736, kPictureHeight = 542; // 2 x 368 by 2 x 271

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

} // namespace

HINSTANCE win32::appInstance = nullptr;
HWND win32::mainWindow = nullptr;

std::string frontend::chooseFile(const FileChoice& choice) {
    // Filter: description, "*.EXT;*.EXT", and the empty pair that ends the list.
    std::string pattern;
    for (int i = 0; i < choice.extensionCount; ++i)
        pattern += std::string(i ? ";*." : "*.") + choice.extensions[i];
    const std::string filter = std::string(choice.description) + '\0' + pattern + '\0' + '\0';
    char path[256] = {};
    OPENFILENAMEA request = {};
    static_assert(sizeof request == 88);
    request.lStructSize = sizeof request;
    request.hwndOwner = win32::mainWindow;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = sizeof path;
    request.lpstrInitialDir = "./";
    request.Flags = kOpenFlags;
    if (!GetOpenFileNameA(&request)) return {};
    return path;
}

int win32::run(HINSTANCE instance) {
    appInstance = instance;
    installSeam();
    // The debugger's list views are common controls.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    frontend::createMainWindow();
    if (!mainWindow) return 1; // no window: nothing to run the machine in
    soundOut.init(mainWindow);
    theApp.loadRoms();
    theApp.resetMachine();
    theApp.startEmulation();
    theApp.showStartNotices(); // modal: the machine already runs behind it
    // Between messages the thread waits for the next one instead of spinning
    // on an empty queue; every message still goes through pumpMessages.
    while (!pumpMessages())
        WaitMessage();
    presenter.releaseDevice();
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

    const int width = kPictureWidth + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int height = kPictureHeight + 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                       GetSystemMetrics(SM_CYMENUSIZE) + GetSystemMetrics(SM_CYCAPTION);
    const HWND window = CreateWindowExA(
        0, kClassName, ORVANEL_NAME, theApp.fullScreen ? kFullScreenStyle : kWindowedStyle,
        CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
    win32::mainWindow = window;
    // A new window gets a fresh menu from the resource: its marks follow the flags.
    theApp.syncMenuChecks();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    theApp.updateTitle();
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
        // A direct key's character is not typed as well: drop the WM_CHAR
        // that TranslateMessage queued for it.
        if (keyRouter::keyDown(virtualKeyOf(wParam, lParam), scanCodeOf(lParam)))
            removeQueued(WM_CHAR, hwnd);
        return 0;
    case WM_KEYUP: keyRouter::keyUp(virtualKeyOf(wParam, lParam), scanCodeOf(lParam)); return 0;
    case WM_SYSKEYUP:
        // A key let go while Alt is held must not stay down in the matrix;
        // the system keeps its own handling of the release (Alt's menu).
        keyRouter::keyUp(virtualKeyOf(wParam, lParam), scanCodeOf(lParam));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CHAR: keyRouter::character(uint8_t(wParam), scanCodeOf(lParam)); return 0;
    case WM_SYSKEYDOWN:
        // Alt+Enter switches once per press; every other system key is
        // swallowed, so Alt+F4 and F10 do nothing.
        if (wParam == VK_RETURN && (lParam & kAltHeld) && !(lParam & kKeyWasDown)) {
            theApp.stopEmulation();
            presenter.toggleFullScreen();
            theApp.startEmulation();
        }
        return 0;
    case WM_COMMAND: theApp.menuCommand(LOWORD(wParam)); return 0;
    case WM_USER: theApp.updateTitle(); return 0;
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
    SetWindowPos(window, HWND_NOTOPMOST, x, y, w, h, 0);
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
