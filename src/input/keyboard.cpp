#include "input/keyboard.h"

#include "core/machine.h"
#include "cpu/cpuc64.h"
#include "host/presenter.h"
#include "host/seam.h"

#include <array>

namespace {

enum class KeyKind : uint8_t {
    None,         // not mapped
    Plain,        // the C64 key alone
    WithShift,    // the C64 key with the left SHIFT forced down
    WithoutShift, // the C64 key with both SHIFTs forced up
    Shift,        // host Shift: left or right C64 SHIFT
    Joystick,     // keypad: a joystick bit of the selected port
    Filter,       // F12: re-apply the display's texture filtering
    Restore,      // RESTORE: outside the matrix, a one-shot on the NMI line
    Consumed,     // keypad keys that do nothing
};

struct KeyMapping {
    uint8_t code = 0;
    KeyKind kind = KeyKind::None;
    uint8_t target = 0; // matrix entry, or joystick bit
};

constexpr KeyMapping key(uint8_t code, KeyKind kind, uint8_t portBBit, uint8_t portABit) {
    return {code, kind, matrixEntry(portBBit, portABit)};
}
constexpr KeyMapping special(uint8_t code, KeyKind kind, uint8_t target = 0) {
    return {code, kind, target};
}

using K = KeyKind;

// Host virtual-key codes that are taken as keys, not characters.
constexpr KeyMapping kDirectKeys[] = {
    key(8, K::Plain, 0, 0),      // Backspace: INST/DEL
    key(9, K::Plain, 2, 7),      // Tab: CTRL
    special(16, K::Shift),       // Shift
    key(17, K::Plain, 5, 7),     // Ctrl: C=
    key(19, K::Plain, 7, 7),     // Pause: RUN/STOP
    key(27, K::Plain, 7, 7),     // Esc: RUN/STOP
    key(32, K::Plain, 4, 7),     // Space
    special(33, K::Restore),     // Page Up: RESTORE
    key(36, K::Plain, 3, 6),     // Home: CLR/HOME (with Shift: CLR)
    key(37, K::WithShift, 2, 0), // cursor left
    key(38, K::WithShift, 7, 0), // cursor up
    key(39, K::Plain, 2, 0),     // cursor right
    key(40, K::Plain, 7, 0),     // cursor down
    key(45, K::WithShift, 0, 0), // Insert: SHIFT + INST/DEL
    key('A', K::Plain, 2, 1),        key('B', K::Plain, 4, 3),
    key('C', K::Plain, 4, 2),        key('D', K::Plain, 2, 2),
    key('E', K::Plain, 6, 1),        key('F', K::Plain, 5, 2),
    key('G', K::Plain, 2, 3),        key('H', K::Plain, 5, 3),
    key('I', K::Plain, 1, 4),        key('J', K::Plain, 2, 4),
    key('K', K::Plain, 5, 4),        key('L', K::Plain, 2, 5),
    key('M', K::Plain, 4, 4),        key('N', K::Plain, 7, 4),
    key('O', K::Plain, 6, 4),        key('P', K::Plain, 1, 5),
    key('Q', K::Plain, 6, 7),        key('R', K::Plain, 1, 2),
    key('S', K::Plain, 5, 1),        key('T', K::Plain, 6, 2),
    key('U', K::Plain, 6, 3),        key('V', K::Plain, 7, 3),
    key('W', K::Plain, 1, 1),        key('X', K::Plain, 7, 2),
    key('Y', K::Plain, 1, 3),        key('Z', K::Plain, 4, 1),
    special(96, K::Joystick, 0x10),  // keypad 0: fire
    special(97, K::Consumed),        // keypad 1
    special(98, K::Joystick, 0x02),  // keypad 2: down
    special(99, K::Consumed),        // keypad 3
    special(100, K::Joystick, 0x04), // keypad 4: left
    special(101, K::Consumed),       // keypad 5
    special(102, K::Joystick, 0x08), // keypad 6: right
    special(103, K::Consumed),       // keypad 7
    special(104, K::Joystick, 0x01), // keypad 8: up
    special(105, K::Consumed),       // keypad 9
    key(112, K::Plain, 4, 0),        // F1
    key(113, K::WithShift, 4, 0),    // F2
    key(114, K::Plain, 5, 0),        // F3
    key(115, K::WithShift, 5, 0),    // F4
    key(116, K::Plain, 6, 0),        // F5
    key(117, K::WithShift, 6, 0),    // F6
    key(118, K::Plain, 3, 0),        // F7
    key(119, K::WithShift, 3, 0),    // F8
    special(123, K::Filter),         // F12
};

// Characters the host layout produced, mapped to the C64 key that types the
// same character, with the SHIFT state that character needs on the C64.
constexpr KeyMapping kCharacters[] = {
    key(13, K::Plain, 1, 0), // RETURN
    key('!', K::WithShift, 0, 7),    key('"', K::WithShift, 3, 7),
    key('#', K::WithShift, 0, 1),    key('$', K::WithShift, 3, 1),
    key('%', K::WithShift, 0, 2),    key('&', K::WithShift, 3, 2),
    key('\'', K::WithShift, 0, 3),   key('(', K::WithShift, 3, 3),
    key(')', K::WithShift, 0, 4),    key('*', K::WithoutShift, 1, 6),
    key('+', K::WithoutShift, 0, 5), key(',', K::WithoutShift, 7, 5),
    key('-', K::WithoutShift, 3, 5), key('.', K::WithoutShift, 4, 5),
    key('/', K::WithoutShift, 7, 6), key('0', K::Plain, 3, 4),
    key('1', K::WithoutShift, 0, 7), key('2', K::WithoutShift, 3, 7),
    key('3', K::WithoutShift, 0, 1), key('4', K::WithoutShift, 3, 1),
    key('5', K::WithoutShift, 0, 2), key('6', K::WithoutShift, 3, 2),
    key('7', K::WithoutShift, 0, 3), key('8', K::WithoutShift, 3, 3),
    key('9', K::WithoutShift, 0, 4), key(':', K::WithoutShift, 5, 5),
    key(';', K::WithoutShift, 2, 6), key('<', K::WithShift, 7, 5),
    key('=', K::WithoutShift, 5, 6), key('>', K::WithShift, 4, 5),
    key('?', K::WithShift, 7, 6),    key('@', K::WithoutShift, 6, 5),
    key('[', K::WithShift, 5, 5),    key(']', K::WithShift, 2, 6),
    key('^', K::WithoutShift, 6, 6), // up arrow
    key('_', K::WithoutShift, 1, 7), // left arrow: PETSCII keeps ASCII's $5F for it
    key('`', K::WithoutShift, 1, 7), // left arrow: the key in the same corner
    key(163, K::WithoutShift, 0, 6), // pound sign (Latin-1 / code page 1252)
};

template <size_t N> constexpr std::array<KeyMapping, 256> byCode(const KeyMapping (&list)[N]) {
    std::array<KeyMapping, 256> table{};
    for (const KeyMapping& mapping : list)
        table[mapping.code] = mapping;
    return table;
}

constexpr std::array<KeyMapping, 256> kDirectKeyTable = byCode(kDirectKeys);
constexpr std::array<KeyMapping, 256> kCharacterTable = byCode(kCharacters);

// Characters beyond Latin-1 that a C64 key types.
constexpr struct {
    char32_t code;
    KeyMapping mapping;
} kWideCharacters[] = {
    {U'\u03C0', key(0, K::WithShift, 6, 6)}, // pi: SHIFT + up arrow
};

constexpr KeyMapping kUnmapped{};

const KeyMapping& mappingOf(char32_t code, bool isCharacter) {
    if (code < 256) return isCharacter ? kCharacterTable[code] : kDirectKeyTable[code];
    if (isCharacter)
        for (const auto& wide : kWideCharacters)
            if (wide.code == code) return wide.mapping;
    return kUnmapped;
}

} // namespace

CKeyboard::CKeyboard() {
    releaseAll();
}

bool CKeyboard::isDirectKey(uint32_t virtualKey) {
    return virtualKey < 256 && kDirectKeyTable[virtualKey].kind != KeyKind::None;
}

void CKeyboard::releaseAll() {
    std::lock_guard<std::mutex> lock(access);
    for (auto& entry : keyMatrix)
        entry.store(1, std::memory_order_relaxed);
    leftShiftState = rightShiftState = 1;
    waitingHead = waitingCount = 0;
    anyWaiting.store(false, std::memory_order_relaxed);
    const uint32_t now = frame.load(std::memory_order_relaxed);
    for (uint32_t& at : changedAt)
        at = now - kKeyHoldFrames - 1; // every key may change at once
    restoreRequest.store(false, std::memory_order_relaxed);
    restoreHeld = false;
    restorePulse = false; // the CPU reset lets go of the line itself
}

void CKeyboard::keyEvent(char32_t code, bool isCharacter, bool pressed) {
    const KeyMapping& mapping = mappingOf(code, isCharacter);
    switch (mapping.kind) {
    case KeyKind::Filter:
        if (pressed) presenter.applyFilter();
        return;
    case KeyKind::Restore:
        // The one-shot fires on the key going down; holding it does nothing.
        if (pressed && !restoreHeld) restoreRequest.store(true, std::memory_order_release);
        restoreHeld = pressed;
        return;
    default: break;
    }
    // The right Shift is told apart now, while the host still holds it.
    const bool rightDown =
        mapping.kind == KeyKind::Shift && host.input != nullptr && host.input->rightShiftDown();
    const Event event{code, isCharacter, pressed, rightDown};
    std::lock_guard<std::mutex> lock(access);
    if (waitingCount == 0 && allowedNow(event)) {
        apply(event);
        return;
    }
    if (waitingCount == kWaitingEvents) { // never in typing: the oldest goes in at once
        apply(waiting[waitingHead]);
        waitingHead = (waitingHead + 1) % kWaitingEvents;
        --waitingCount;
    }
    waiting[(waitingHead + waitingCount) % kWaitingEvents] = event;
    ++waitingCount;
    anyWaiting.store(true, std::memory_order_release);
}

void CKeyboard::endFrame() {
    frame.fetch_add(1, std::memory_order_relaxed);
    if (restorePulse) {
        cpuC64.clearNmi(NMI_RESTORE_KEY);
        restorePulse = false;
    }
    if (restoreRequest.exchange(false, std::memory_order_acquire)) {
        cpuC64.setNmi(NMI_RESTORE_KEY);
        restorePulse = true;
    }
    if (!anyWaiting.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(access, std::try_to_lock);
    if (!lock.owns_lock()) return; // the window thread is at it: the next frame end
    while (waitingCount != 0 && allowedNow(waiting[waitingHead])) {
        apply(waiting[waitingHead]);
        waitingHead = (waitingHead + 1) % kWaitingEvents;
        --waitingCount;
    }
    anyWaiting.store(waitingCount != 0, std::memory_order_relaxed);
}

int CKeyboard::entryOf(const Event& event) const {
    const KeyMapping& mapping = mappingOf(event.code, event.isCharacter);
    switch (mapping.kind) {
    case KeyKind::Plain:
    case KeyKind::WithShift:
    case KeyKind::WithoutShift: return mapping.target;
    case KeyKind::Shift:
        // The choice shiftKey makes, from the SHIFT levels the host keys left.
        if (event.pressed)
            return event.rightShiftDown && rightShiftState == 1 ? kRightShiftEntry
                                                                : kLeftShiftEntry;
        return !event.rightShiftDown && rightShiftState == 0 ? kRightShiftEntry : kLeftShiftEntry;
    default: return -1;
    }
}

// A key may change once it has been in its state for kKeyHoldFrames whole
// frames: counted from the first frame end after the change.
bool CKeyboard::allowedNow(const Event& event) const {
    const int entry = entryOf(event);
    if (entry < 0) return true;
    const uint8_t wanted = event.pressed ? 0 : 1;
    const uint8_t now = entry == kLeftShiftEntry    ? leftShiftState
                        : entry == kRightShiftEntry ? rightShiftState
                                                    : level(uint8_t(entry));
    if (now == wanted) return true; // no change: a repeat, or a key never pressed
    return frame.load(std::memory_order_relaxed) - changedAt[entry] > kKeyHoldFrames;
}

void CKeyboard::apply(const Event& event) {
    const int entry = entryOf(event);
    if (entry >= 0) changedAt[entry] = frame.load(std::memory_order_relaxed);

    // A SHIFT that an earlier character forced lasts only until the next event.
    press(kLeftShiftEntry, leftShiftState);
    press(kRightShiftEntry, rightShiftState);

    const bool pressed = event.pressed;
    const uint8_t v = pressed ? 0 : 1;
    const KeyMapping& mapping = mappingOf(event.code, event.isCharacter);
    switch (mapping.kind) {
    case KeyKind::Plain: press(mapping.target, v); break;
    case KeyKind::WithShift:
        press(mapping.target, v);
        if (pressed) press(kLeftShiftEntry, 0);
        break;
    case KeyKind::WithoutShift:
        press(mapping.target, v);
        if (pressed) {
            press(kLeftShiftEntry, 1);
            press(kRightShiftEntry, 1);
        }
        break;
    case KeyKind::Shift: shiftKey(pressed, event.rightShiftDown); break;
    case KeyKind::Joystick: joystickKey(mapping.target, pressed); break;
    case KeyKind::Filter:
    case KeyKind::Restore:
    case KeyKind::None:
    case KeyKind::Consumed: break;
    }
}

// The host reports both Shift keys with one code; the seam tells them apart.
void CKeyboard::shiftKey(bool pressed, bool rightDown) {
    if (pressed) {
        if (rightDown && level(kRightShiftEntry) == 1) {
            press(kRightShiftEntry, 0);
            rightShiftState = 0;
        } else {
            press(kLeftShiftEntry, 0);
            leftShiftState = 0;
        }
    } else {
        if (!rightDown && level(kRightShiftEntry) == 0) {
            press(kRightShiftEntry, 1);
            rightShiftState = 1;
        } else {
            press(kLeftShiftEntry, 1);
            leftShiftState = 1;
        }
    }
}

// The keypad drives the joystick byte of the port chosen in the menu; while
// no port is chosen it does nothing.
void CKeyboard::joystickKey(uint8_t bit, bool pressed) {
    std::atomic<uint8_t>* port = theApp.joystickTarget.load(std::memory_order_relaxed);
    if (port == nullptr) return;
    if (pressed) {
        port->fetch_or(bit, std::memory_order_relaxed);
        joystickKeyActive.store(1, std::memory_order_relaxed);
    } else {
        port->fetch_and(uint8_t(~bit), std::memory_order_relaxed);
        joystickKeyActive.store(0, std::memory_order_relaxed);
    }
}
