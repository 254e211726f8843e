// The one model of the main menu, shared by every front end: each row is a
// command id (the Windows resource ids), its caption, the popup it sits in,
// whether it carries a check mark and the mark it starts with, and its
// keyboard shortcut. The Qt menu is built from this table; the Windows menu
// resource (src/win32/orvanel.rc) lists the same rows and a test compares it
// with the table.
//
// Option flags on CEmuApp are the only record of a check mark: a command
// flips the flag and the front end only shows it (CEmuApp::setMenuCheck).
//
// Adding an option with a check mark:
//   1. an id in the enum below (the next free one);
//   2. its row in kMenuItems, in menu order, naming its flag;
//   3. the flag on CEmuApp (core/machine.h), std::atomic<bool>; the table's
//      default is written into it when CEmuApp is made;
//   4. the same MENUITEM line in src/win32/orvanel.rc (", CHECKED" when the
//      default is on).
// The shared dispatcher (CEmuApp::menuCommand) toggles every flag row by
// itself; add a case there only for what must happen besides the toggle.
// A plain command is a row without a flag plus its case in menuCommand.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

class CEmuApp;

// Menu command ids (menu resource 102).
enum : uint16_t {
    ID_AUTOLOAD = 40001,
    ID_QUIT = 40002,
    ID_RESET = 40003,
    ID_RUN = 40004,
    ID_DEBUG_C64 = 40005,
    ID_DEBUG_1541 = 40007,
    ID_INSERT_DISK = 40008,
    ID_JOY_PORT2 = 40009,
    ID_JOY_PORT1 = 40010,
    ID_ABOUT = 40011,
    ID_FAST_DISK = 40012,
    ID_LIMIT_FPS = 40013,
    ID_DISABLE_SPRITE_COLLISION = 40014,
    ID_SID_8580 = 40015,
    ID_NEW_CIA = 40016,
    ID_LIGHT_PEN_MOUSE = 40017,
    ID_CHOOSE_ROM_FOLDER = 40018,
    ID_PAUSE = 40019,
    ID_WARP = 40020,
    ID_SAVE_STATE = 40021,
    ID_LOAD_STATE = 40022,
    ID_INTEGER_SCALING = 40023,
    ID_SCREENSHOT = 40024,
    ID_RECENT_FIRST = 40100, // File / Recent: the last files, newest first
    ID_RECENT_LAST = 40107,
};

// Commands that only a key gives (no menu row): the quick-save slot.
enum : uint16_t {
    ID_QUICK_SAVE = 40030,
    ID_QUICK_LOAD = 40031,
};
constexpr int kRecentFileCount = ID_RECENT_LAST - ID_RECENT_FIRST + 1;

// The popups of the menu bar, left to right.
// A submenu sits in its parent popup right after the row `after`.
enum class MenuPopup : uint8_t { file, tools, about, recent };

struct MenuPopupInfo {
    MenuPopup popup;
    const char* caption; // '&' marks the Alt letter
    bool submenu;        // false: on the menu bar
    MenuPopup parent;
    uint16_t after;
};

inline constexpr MenuPopupInfo kMenuPopups[] = {
    {MenuPopup::file, "&File", false, MenuPopup::file, 0},
    {MenuPopup::tools, "&Tools", false, MenuPopup::tools, 0},
    {MenuPopup::about, "&About", false, MenuPopup::about, 0},
    {MenuPopup::recent, "&Recent", true, MenuPopup::file, ID_INSERT_DISK},
};

struct MenuItem {
    uint16_t id;
    const char* caption;
    MenuPopup popup;
    bool checkable;
    bool defaultChecked;
    const char* shortcut; // a key sequence such as "Ctrl+R", or nullptr
    // The option flag the check mark shows; nullptr for a command, or for a
    // mark kept elsewhere (then `checkedState` reads it).
    std::atomic<bool> CEmuApp::*flag;
    bool (*checkedState)();
};

// Every item, in menu order within its popup.
std::span<const MenuItem> menuItems();
const MenuItem* findMenuItem(uint16_t id); // nullptr: not a menu command
// The check mark an item shows now, read from its flag (false for commands).
bool menuItemChecked(const MenuItem& item);

// The command a key gives before it reaches the C64 (F9 Pause, F10 Warp,
// F11 quick-save, Shift+F11 quick-load, Print Screen screenshot), by its
// Windows virtual-key code; 0 for every other key. None of them is a key
// of the C64's key map.
uint16_t shortcutCommand(uint32_t virtualKey, bool shiftHeld);
