// The key-message router: how every front end hands host key messages to the
// keyboard. A direct key goes by its virtual-key code and its character event
// is dropped; any other key goes by the character it produced, remembered by
// scan code so that its release lets go of that same character even when the
// Shift state has changed in between.
#pragma once
#include <cstdint>

namespace keyRouter {
// A key went down. True when the key was taken as a direct key: the front end
// must then drop the character event the key produces.
bool keyDown(uint32_t virtualKey, uint8_t scanCode);
// A key went up.
void keyUp(uint32_t virtualKey, uint8_t scanCode);
// A key produced a character: a Unicode code point (Latin-1 as it is, 13
// for Return; pi is the one C64 character beyond it).
void character(char32_t ch, uint8_t scanCode);
} // namespace keyRouter
