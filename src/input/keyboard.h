// CKeyboard: the C64 key matrix fed from host key messages.
#pragma once
#include <atomic>
#include <cstdint>

class CKeyboard {
public:
    // index port B bit * 8 + port A bit; 1 = released
    std::atomic<uint8_t> keyMatrix[64];
    uint8_t scanCodeChar[256] = {};
};

extern CKeyboard keyboard;
