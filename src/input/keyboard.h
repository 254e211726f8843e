// CKeyboard: the C64 key matrix fed from host key messages. Direct keys come
// by their virtual-key code, everything else by the character the host's
// layout produced; characters force the C64 SHIFT keys as they need.
#pragma once
#include <atomic>
#include <cstdint>

// Matrix entry of a C64 key: port B bit (row) * 8 + port A bit (column).
constexpr uint8_t matrixEntry(uint8_t portBBit, uint8_t portABit) {
    return uint8_t(portBBit * 8 + portABit);
}
constexpr uint8_t kLeftShiftEntry = matrixEntry(7, 1);
constexpr uint8_t kRightShiftEntry = matrixEntry(4, 6);

class CKeyboard {
  public:
    CKeyboard();

    static bool isDirectKey(uint32_t virtualKey);
    void keyEvent(uint8_t code, bool isCharacter, bool pressed);

    // 1 = released, 0 = pressed. Written by the window thread, read by CIA 1.
    std::atomic<uint8_t> keyMatrix[64];
    uint8_t scanCodeChar[256] = {}; // last character per scan code; window thread only
    uint8_t rightShiftState = 1;    // C64 right SHIFT as the host Shift keys left it
    uint8_t leftShiftState = 1;
    std::atomic<uint8_t> joystickKeyActive{0}; // a keypad joystick key was pressed last

  private:
    void press(uint8_t entry, uint8_t level) {
        keyMatrix[entry].store(level, std::memory_order_relaxed);
    }
    uint8_t level(uint8_t entry) const { return keyMatrix[entry].load(std::memory_order_relaxed); }
    void shiftKey(bool pressed);
    void joystickKey(uint8_t bit, bool pressed);
};

extern CKeyboard keyboard;
