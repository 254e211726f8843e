#include "desktop/qtkeys.h"

#include "desktop/desktop.h"
#include "desktop/desktopinput.h"
#include "host/keyrouter.h"

#include <QKeyEvent>

namespace qtkeys {
namespace {
// Virtual-key codes that matter here.
enum : uint32_t {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18, // Alt
    VK_PAUSE = 19,
    VK_CAPITAL = 20,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_SNAPSHOT = 44, // Print Screen
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_LWIN = 91,
    VK_APPS = 93,
    VK_NUMPAD0 = 96,
    VK_MULTIPLY = 106,
    VK_ADD = 107,
    VK_SUBTRACT = 109,
    VK_DECIMAL = 110,
    VK_DIVIDE = 111,
    VK_F1 = 112,
    VK_NUMLOCK = 144,
    VK_SCROLL = 145,
};

// X keysyms and keycode of the right Shift key.
constexpr quint32 kKeysymShiftR = 0xFFE2;
constexpr quint32 kKeysymShiftL = 0xFFE1;
constexpr quint32 kKeycodeShiftR = 62;

struct KeyCode {
    int qtKey;
    uint32_t virtualKey;
};

// Keys off the keypad (letters, digits and F-keys are ranges below).
constexpr KeyCode kMainKeys[] = {
    {Qt::Key_Backspace, VK_BACK},   {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},    {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},  {Qt::Key_Alt, VK_MENU},        {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},     {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},        {Qt::Key_Left, VK_LEFT},       {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},      {Qt::Key_Down, VK_DOWN},       {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},    {Qt::Key_Meta, VK_LWIN},       {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Menu, VK_APPS},        {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Print, VK_SNAPSHOT},
};

// The keypad, with Num Lock on (digits) and off (the navigation keys).
constexpr KeyCode kKeypadKeys[] = {
    {Qt::Key_Insert, VK_NUMPAD0 + 0}, {Qt::Key_End, VK_NUMPAD0 + 1},
    {Qt::Key_Down, VK_NUMPAD0 + 2},   {Qt::Key_PageDown, VK_NUMPAD0 + 3},
    {Qt::Key_Left, VK_NUMPAD0 + 4},   {Qt::Key_Clear, VK_NUMPAD0 + 5},
    {Qt::Key_Right, VK_NUMPAD0 + 6},  {Qt::Key_Home, VK_NUMPAD0 + 7},
    {Qt::Key_Up, VK_NUMPAD0 + 8},     {Qt::Key_PageUp, VK_NUMPAD0 + 9},
    {Qt::Key_Asterisk, VK_MULTIPLY},  {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},     {Qt::Key_Period, VK_DECIMAL},
    {Qt::Key_Comma, VK_DECIMAL},      {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Delete, VK_DECIMAL},     {Qt::Key_Enter, VK_RETURN},
};

template <size_t N> uint32_t lookUp(const KeyCode (&table)[N], int qtKey) {
    for (const KeyCode& k : table)
        if (k.qtKey == qtKey) return k.virtualKey;
    return 0;
}
} // namespace

uint32_t virtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return VK_NUMPAD0 + uint32_t(qtKey - Qt::Key_0);
        if (uint32_t vk = lookUp(kKeypadKeys, qtKey)) return vk;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return uint32_t(qtKey); // 'A'..'Z'
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return uint32_t(qtKey); // '0'..'9'
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + uint32_t(qtKey - Qt::Key_F1);
    // Punctuation has no code of its own here: it arrives as a character.
    return lookUp(kMainKeys, qtKey);
}

uint8_t scanCodeOf(const QKeyEvent& event) {
    return uint8_t(event.nativeScanCode() & 0xFF);
}

bool isRightShift(const QKeyEvent& event) {
    const quint32 keysym = event.nativeVirtualKey();
    if (keysym == kKeysymShiftR) return true;
    if (keysym == kKeysymShiftL) return false;
    return keysym == 0 && event.nativeScanCode() == kKeycodeShiftR;
}

KeyOutcome routeKeyEvent(const QKeyEvent& event, bool pressed) {
    const uint32_t vk = virtualKeyOf(event.key(), event.modifiers());
    const uint8_t scanCode = scanCodeOf(event);

    // The host keeps repeating a held key as further key-downs without
    // key-ups in between; Qt's synthetic releases of a repeat are dropped.
    if (!pressed && event.isAutoRepeat()) return KeyOutcome::taken;

    // The Shift state is the one including this very event, as the
    // keyboard's right-Shift query expects.
    if (vk == VK_SHIFT && !event.isAutoRepeat() && isRightShift(event))
        desktop::input().setRightShift(pressed);

    // Alt combinations are system keys: only Alt+Enter does something. A
    // release still goes through, so a key let go while Alt is held does
    // not stay down in the matrix.
    if (vk == VK_MENU) return KeyOutcome::taken;
    if (pressed && (event.modifiers() & Qt::AltModifier)) {
        if (vk == VK_RETURN && !event.isAutoRepeat()) return KeyOutcome::switchFullScreen;
        return KeyOutcome::taken;
    }

    if (!pressed) {
        keyRouter::keyUp(vk, scanCode);
        return KeyOutcome::taken;
    }
    if (keyRouter::keyDown(vk, scanCode)) return KeyOutcome::taken; // its character is dropped
    // Every other key is taken by the character the layout made of it.
    for (const char32_t code : event.text().toUcs4())
        if (code != 0) keyRouter::character(code, scanCode);
    return KeyOutcome::taken;
}
} // namespace qtkeys
