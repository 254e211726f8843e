/*
 * Holds the menu rows and key shortcuts as constant tables and answers lookups in them. A command
 * id leads through findMenuItem to its row, and the row through menuItemChecked to its present
 * mark. No mark is stored here: it is read from theApp at each call, through the row's member
 * pointer or through a function such as the joystick port checks. Shortcuts run from a key to a
 * command id, which need not have a row.
 */
#include "host/menu.h"

#include "core/machine.h"
#include "orvanel_version.h"

namespace {
// The joystick's target is a pointer to one port's atomic, so the address is compared, not the
// port's value. Both port rows can therefore never be checked by the same target, and a target
// that is neither port leaves both unchecked.
bool joystickInPort(const std::atomic<uint8_t>& port) {
    return theApp.joystickTarget.load(std::memory_order_relaxed) == &port;
}
bool joystickInPort1() {
    return joystickInPort(theApp.joystickPort1);
}
bool joystickInPort2() {
    return joystickInPort(theApp.joystickPort2);
}

using M = MenuPopup;
// Names for the table's checkable column, which would otherwise be a bare true or false beside the
// default mark.
constexpr bool kCheck = true, kPlain = false;

// id, caption, popup, checkable, default check, shortcut, flag, other state
// Constant-initialised: CEmuApp reads it while the globals are made.
constexpr MenuItem kMenuItems[] = {
    {ID_AUTOLOAD, "Auto Load", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_INSERT_DISK, "Insert disk image", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_SAVE_STATE, "Save state...", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_LOAD_STATE, "Load state...", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_SCREENSHOT, "Save screenshot", M::file, kPlain, false, "Print", nullptr, nullptr},
    {ID_CHOOSE_ROM_FOLDER, "Choose ROM folder...", M::file, kPlain, false, nullptr, nullptr,
     nullptr},
    {ID_RESET, "Reset C64", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_DEBUG_C64, "Break / Debug C64", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_DEBUG_1541, "Break / Debug 1541", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RUN, "Run", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_QUIT, "&Quit", M::file, kPlain, false, nullptr, nullptr, nullptr},
    {ID_PAUSE, "Pause", M::tools, kCheck, false, "F9", &CEmuApp::paused, nullptr},
    {ID_WARP, "Warp", M::tools, kCheck, false, "F10", &CEmuApp::warp, nullptr},
    {ID_JOY_PORT1, "Joystick in port 1", M::tools, kCheck, false, nullptr, nullptr,
     joystickInPort1},
    {ID_JOY_PORT2, "Joystick in port 2", M::tools, kCheck, false, nullptr, nullptr,
     joystickInPort2},
    {ID_FAST_DISK, "Fast Disk Access (No FPS Limit)", M::tools, kCheck, true, nullptr,
     &CEmuApp::fastDiskAccess, nullptr},
    {ID_LIMIT_FPS, "Limit FPS", M::tools, kCheck, true, nullptr, &CEmuApp::limitFps, nullptr},
    {ID_DISABLE_SPRITE_COLLISION, "Disable Sprite Collision", M::tools, kCheck, false, nullptr,
     &CEmuApp::disableSpriteCollision, nullptr},
    {ID_NEW_CIA, "New CIA (6526A)", M::tools, kCheck, false, nullptr, &CEmuApp::newCia, nullptr},
    {ID_SID_8580, "SID 8580", M::tools, kCheck, false, nullptr, &CEmuApp::sid8580, nullptr},
    {ID_LIGHT_PEN_MOUSE, "Light pen (mouse)", M::tools, kCheck, false, nullptr,
     &CEmuApp::lightPenMouse, nullptr},
    {ID_INTEGER_SCALING, "Integer scaling", M::tools, kCheck, false, nullptr,
     &CEmuApp::integerScaling, nullptr},
    {ID_ABOUT, "About " ORVANEL_NAME " Emulator", M::about, kPlain, false, nullptr, nullptr,
     nullptr},
    // Their captions are the file names once there are any (the front ends
    // rename and hide them).
    {ID_RECENT_FIRST + 0, "1", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 1, "2", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 2, "3", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 3, "4", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 4, "5", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 5, "6", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 6, "7", M::recent, kPlain, false, nullptr, nullptr, nullptr},
    {ID_RECENT_FIRST + 7, "8", M::recent, kPlain, false, nullptr, nullptr, nullptr},
};

constexpr uint32_t kF9 = 120, kF10 = 121, kF11 = 122, kPrintScreen = 44;
// Rows are tried from the top and the first match wins. F11 needs two rows because Shift selects a
// different command.
constexpr struct {
    uint32_t virtualKey;
    bool shift; // only with Shift, or only without
    // When true, `shift` is ignored.
    bool eitherShift;
    uint16_t command;
} kShortcuts[] = {
    {kF9, false, true, ID_PAUSE},
    {kF10, false, true, ID_WARP},
    {kF11, false, false, ID_QUICK_SAVE},
    {kF11, true, false, ID_QUICK_LOAD},
    {kPrintScreen, false, true, ID_SCREENSHOT},
};
} // namespace

// Shift+F11 fails the first F11 row, whose shift is false, and matches the second, giving
// ID_QUICK_LOAD. F9 gives ID_PAUSE with or without Shift.
uint16_t shortcutCommand(uint32_t virtualKey, bool shiftHeld) {
    for (const auto& s : kShortcuts)
        if (s.virtualKey == virtualKey && (s.eitherShift || s.shift == shiftHeld)) return s.command;
    // No command id is 0, so callers can use it as "not a shortcut".
    return 0;
}

// The span refers to the static table itself, so it stays valid for the whole run, as do the
// pointers findMenuItem returns.
std::span<const MenuItem> menuItems() {
    return kMenuItems;
}

// ID_QUICK_SAVE and ID_QUICK_LOAD give nullptr too, since they have no row.
const MenuItem* findMenuItem(uint16_t id) {
    for (const MenuItem& item : kMenuItems)
        if (item.id == id) return &item;
    return nullptr;
}

bool menuItemChecked(const MenuItem& item) {
    // The row holds a pointer to member, so the flag is looked up in theApp here. A flag takes
    // precedence over checkedState, and a row with neither is a plain command.
    if (item.flag) return (theApp.*item.flag).load(std::memory_order_relaxed);
    if (item.checkedState) return item.checkedState();
    return false;
}
