// Qt key events as the key messages the keyboard expects: Windows
// virtual-key codes for key-down/key-up, characters (Unicode code points) for what the
// layout typed, and the key's native scan code to release that character.
#pragma once
#include <Qt>

#include <cstdint>

class QKeyEvent;

namespace qtkeys {
// The virtual-key code of a Qt key; 0 for keys without one. Keypad keys give
// the keypad codes whatever the Num Lock state, so the keypad joystick works.
uint32_t virtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
// The key's native scan code, as a byte (X keycodes are 8..255).
uint8_t scanCodeOf(const QKeyEvent& event);
// The right Shift key, told from the left by its native key.
bool isRightShift(const QKeyEvent& event);

enum class KeyOutcome : uint8_t { taken, switchFullScreen };
// Hands a key press or release to the key router. Alt+Enter (not a repeat)
// asks for the full-screen switch; every other Alt combination stops here.
KeyOutcome routeKeyEvent(const QKeyEvent& event, bool pressed);
} // namespace qtkeys
