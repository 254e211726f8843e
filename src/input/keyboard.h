// CKeyboard: the C64 key matrix fed from host key messages. Direct keys come
// by their virtual-key code, everything else by the character the host's
// layout produced; characters force the C64 SHIFT keys as they need.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// Matrix entry of a C64 key: port B bit (row) * 8 + port A bit (column).
constexpr uint8_t matrixEntry(uint8_t portBBit, uint8_t portABit) {
    return uint8_t(portBBit * 8 + portABit);
}
constexpr uint8_t kLeftShiftEntry = matrixEntry(7, 1);
constexpr uint8_t kRightShiftEntry = matrixEntry(4, 6);

// The KERNAL scans the matrix 60 times a second: a key that stays in it for
// two frames (40 ms) is seen by at least two scans, at any typing speed. A
// released key stays up as long before it goes down again.
constexpr uint32_t kKeyHoldFrames = 2;

class CKeyboard {
  public:
    CKeyboard();

    static bool isDirectKey(uint32_t virtualKey);
    // Window thread. A key change the hold does not allow yet waits, with
    // all that follows it, for the frame end that allows it.
    // code: a virtual-key code, or a character as a Unicode code point
    // (Latin-1 and the few characters beyond it that the C64 has keys for).
    void keyEvent(char32_t code, bool isCharacter, bool pressed);
    // Emulation thread, at every frame end: waiting key changes fall due and
    // the RESTORE key's pulse on the NMI line starts or ends.
    void endFrame();
    // Machine reset: every key up, nothing waiting, RESTORE let go.
    void releaseAll();
    bool changesWaiting() const { return anyWaiting.load(std::memory_order_acquire); }

    // 1 = released, 0 = pressed. Written by the window thread, read by CIA 1.
    std::atomic<uint8_t> keyMatrix[64];
    char32_t scanCodeChar[256] = {}; // last character per scan code; window thread only
    uint8_t rightShiftState = 1;     // C64 right SHIFT as the host Shift keys left it
    uint8_t leftShiftState = 1;
    std::atomic<uint8_t> joystickKeyActive{0}; // a keypad joystick key was pressed last

  private:
    // A host key event with what was read from the host when it came.
    struct Event {
        char32_t code;
        bool isCharacter, pressed, rightShiftDown;
    };
    static constexpr size_t kWaitingEvents = 64;

    void apply(const Event& event);
    bool allowedNow(const Event& event) const;
    int entryOf(const Event& event) const; // the matrix entry it changes, -1 none
    void applyDue();

    std::mutex access; // the event queue and the hold bookkeeping; never taken by a chip
    std::array<Event, kWaitingEvents> waiting{};
    size_t waitingHead = 0, waitingCount = 0;
    std::atomic<bool> anyWaiting{false};
    std::atomic<uint32_t> frame{0}; // frame ends seen, moved by the emulation thread
    uint32_t changedAt[64] = {};    // frame of each entry's last press or release
    std::atomic<bool> restoreRequest{false};
    bool restoreHeld = false;  // window thread: the RESTORE key is down
    bool restorePulse = false; // emulation thread: the one-shot holds NMI low

    void press(uint8_t entry, uint8_t level) {
        keyMatrix[entry].store(level, std::memory_order_relaxed);
    }
    uint8_t level(uint8_t entry) const { return keyMatrix[entry].load(std::memory_order_relaxed); }
    void shiftKey(bool pressed, bool rightDown);
    void joystickKey(uint8_t bit, bool pressed);
};

extern CKeyboard keyboard;
