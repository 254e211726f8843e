#include "headless/keytext.h"

#include "host/keyrouter.h"

namespace {
constexpr uint32_t kVirtualKeyReturn = 13;
constexpr uint32_t kNoVirtualKey = 0; // a key known only by its character

// The virtual-key code of a character typed as a key, else kNoVirtualKey.
uint32_t virtualKeyFor(char ch) {
    if (ch >= 'a' && ch <= 'z') return uint32_t(ch - 'a' + 'A');
    if ((ch >= 'A' && ch <= 'Z') || ch == ' ') return uint32_t(uint8_t(ch));
    if (ch == '\r') return kVirtualKeyReturn;
    return kNoVirtualKey;
}

// A command line cannot easily hold a carriage return: take "\r", "\n" and
// a real newline as Return too. The C64 has no backslash key to lose.
std::string withReturns(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out += '\r';
            ++i;
        } else if (text[i] == '\n') {
            out += '\r';
        } else {
            out += text[i];
        }
    }
    return out;
}
} // namespace

KeyTextTyper::KeyTextTyper(std::string t) : text(withReturns(t)) {}

void KeyTextTyper::onFrame(uint64_t frame) {
    if (keyHeld) {
        if (frame - changedAt < kHoldFrames) return;
        keyRouter::keyUp(heldKey, heldScanCode);
        keyHeld = false;
        changedAt = frame;
        ++next;
        return;
    }
    if (next >= text.size() || (started && frame - changedAt < kGapFrames)) return;
    const char ch = text[next];
    heldKey = virtualKeyFor(ch);
    // One key at a time, so any scan code will do; the character's own keeps
    // the release-by-scan-code path honest.
    heldScanCode = uint8_t(ch);
    // Like a host keyboard: the key-down, then its character unless the
    // key was taken directly.
    if (!keyRouter::keyDown(heldKey, heldScanCode)) keyRouter::character(uint8_t(ch), heldScanCode);
    keyHeld = true;
    started = true;
    changedAt = frame;
}

bool KeyTextTyper::done() const {
    return next >= text.size() && !keyHeld;
}
