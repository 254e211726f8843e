/*
 * Feeds host key messages to the keyboard as virtual keys or as characters, with scanCodeChar
 * linking a character's press to its release.
 */
#include "host/keyrouter.h"

#include "input/keyboard.h"

namespace keyRouter {

bool keyDown(uint32_t virtualKey, uint8_t /*scanCode*/) {
    if (!CKeyboard::isDirectKey(virtualKey)) return false; // it arrives as a character
    keyboard.keyEvent(char32_t(virtualKey), false, true);
    return true;
}

void keyUp(uint32_t virtualKey, uint8_t scanCode) {
    // Repeats keyDown's test, so a key's release takes the same route as its press.
    if (CKeyboard::isDirectKey(virtualKey))
        keyboard.keyEvent(char32_t(virtualKey), false, false);
    else
        keyboard.keyEvent(keyboard.scanCodeChar[scanCode], true, false);
}

void character(char32_t ch, uint8_t scanCode) {
    keyboard.scanCodeChar[scanCode] = ch;
    keyboard.keyEvent(ch, true, true);
}

} // namespace keyRouter
