// Host key messages through the router into the C64 key matrix, the keypad
// and PC joystick into the joystick bytes, and the command-line key typer.
#include "cia/cia.h"
#include "core/machine.h"
#include "headless/headless_input.h"
#include "headless/keytext.h"
#include "host/keyrouter.h"
#include "host/presenter.h"
#include "input/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kShift = 16;
constexpr uint32_t kLeftArrow = 37, kRightArrow = 39;

class KeyboardMapping : public ::testing::Test {
  protected:
    void SetUp() override {
        savedInput = host.input;
        host.input = &headlessInput;
        headlessInput.setRightShift(false);
        headlessInput.unplugJoystick();
        clearKeyboard();
        theApp.selectJoystickPort(1);
    }
    void TearDown() override {
        clearKeyboard();
        headlessInput.setRightShift(false);
        headlessInput.unplugJoystick();
        theApp.selectJoystickPort(1);
        host.input = savedInput;
    }
    static void clearKeyboard() {
        keyboard.releaseAll();
        keyboard.joystickKeyActive.store(0);
        theApp.joystickPort1.store(0);
        theApp.joystickPort2.store(0);
    }
    static bool down(uint8_t portBBit, uint8_t portABit) {
        return keyboard.keyMatrix[matrixEntry(portBBit, portABit)].load() == 0;
    }
    // Frame ends enough for every key to have been held its two frames.
    static void holdOver() {
        for (uint32_t i = 0; i <= kKeyHoldFrames; ++i)
            keyboard.endFrame();
    }
    static bool leftShift() { return keyboard.keyMatrix[kLeftShiftEntry].load() == 0; }
    static bool rightShift() { return keyboard.keyMatrix[kRightShiftEntry].load() == 0; }
    static int pressedCount() {
        int n = 0;
        for (auto& key : keyboard.keyMatrix)
            n += key.load() == 0;
        return n;
    }

    HostInput* savedInput = nullptr;
};

TEST_F(KeyboardMapping, DirectKeysAreTheListedVirtualKeysOnly) {
    for (uint32_t vk : {8u, 9u, 16u, 17u, 19u, 27u, 32u, 33u, 36u, 37u, 40u, 45u, 65u, 90u, 96u,
                        105u, 112u, 119u, 123u})
        EXPECT_TRUE(CKeyboard::isDirectKey(vk)) << vk;
    for (uint32_t vk :
         {0u, 13u, 18u, 34u, 35u, 41u, 48u, 64u, 91u, 106u, 120u, 122u, 124u, 256u + 65u})
        EXPECT_FALSE(CKeyboard::isDirectKey(vk)) << vk;
}

// The README's key map, host key by host key: the C64 keys it holds down.
TEST_F(KeyboardMapping, KeyMapTableThroughTheRouter) {
    constexpr uint8_t kNone = 0xFF;
    const struct {
        const char* what;
        uint32_t vk;    // direct key, or 0
        char32_t ch;    // else the character the layout made
        bool hostShift; // the host Shift held around it
        uint8_t entry;  // C64 key down, kNone for none
        bool c64Shift;  // the C64's left SHIFT down with it
    } cases[] = {
        {"Esc: RUN/STOP", 27, 0, false, matrixEntry(7, 7), false},
        {"Pause: RUN/STOP", 19, 0, false, matrixEntry(7, 7), false},
        {"Home: CLR/HOME", 36, 0, false, matrixEntry(3, 6), false},
        {"Shift+Home: CLR", 36, 0, true, matrixEntry(3, 6), true},
        {"Insert: SHIFT+INST/DEL", 45, 0, false, matrixEntry(0, 0), true},
        {"Backspace: INST/DEL", 8, 0, false, matrixEntry(0, 0), false},
        {"Tab: CTRL", 9, 0, false, matrixEntry(2, 7), false},
        {"Ctrl: C=", 17, 0, false, matrixEntry(5, 7), false},
        {"F1", 112, 0, false, matrixEntry(4, 0), false},
        {"F2: SHIFT+F1", 113, 0, false, matrixEntry(4, 0), true},
        {"F7", 118, 0, false, matrixEntry(3, 0), false},
        {"F8: SHIFT+F7", 119, 0, false, matrixEntry(3, 0), true},
        {"cursor up: SHIFT+CRSR down", 38, 0, false, matrixEntry(7, 0), true},
        {"^: up arrow", 0, '^', true, matrixEntry(6, 6), false},
        {"_: left arrow", 0, '_', true, matrixEntry(1, 7), false},
        {"`: left arrow", 0, '`', false, matrixEntry(1, 7), false},
        {"pi: SHIFT + up arrow", 0, U'\u03C0', false, matrixEntry(6, 6), true},
        {"Page Up: RESTORE, no matrix key", 33, 0, false, kNone, false},
        {"keypad 8: joystick, no matrix key", 104, 0, false, kNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeyboard();
        if (c.hostShift) keyRouter::keyDown(kShift, 42);
        if (c.vk != 0)
            EXPECT_TRUE(keyRouter::keyDown(c.vk, 50));
        else
            keyRouter::character(c.ch, 50);
        EXPECT_EQ(pressedCount(), (c.entry != kNone) + c.c64Shift);
        if (c.entry != kNone) {
            EXPECT_EQ(keyboard.keyMatrix[c.entry].load(), 0);
        }
        EXPECT_EQ(leftShift(), c.c64Shift);
        holdOver();
        keyRouter::keyUp(c.vk, 50);
        if (c.hostShift) keyRouter::keyUp(kShift, 42);
        EXPECT_EQ(pressedCount(), 0);
    }
}

TEST_F(KeyboardMapping, DirectKeyTakesNoCharacterEventAndOtherKeysDo) {
    EXPECT_TRUE(keyRouter::keyDown('A', 30));
    EXPECT_TRUE(down(2, 1));
    holdOver();
    keyRouter::keyUp('A', 30);
    EXPECT_FALSE(down(2, 1));
    EXPECT_FALSE(keyRouter::keyDown(13, 28)); // Return arrives as its character
    EXPECT_EQ(pressedCount(), 0);
    keyRouter::character(13, 28);
    EXPECT_TRUE(down(1, 0));
    holdOver();
    keyRouter::keyUp(13, 28);
    EXPECT_FALSE(down(1, 0));
}

TEST_F(KeyboardMapping, ShiftedCharacterForcesTheC64Shift) {
    keyRouter::keyDown(kShift, 42);
    EXPECT_TRUE(leftShift());
    keyRouter::character('!', 2);
    EXPECT_TRUE(down(0, 7));
    EXPECT_TRUE(leftShift());
    holdOver();
    keyRouter::keyUp('1', 2);
    EXPECT_FALSE(down(0, 7));
    EXPECT_TRUE(leftShift()); // the host Shift is still held
}

TEST_F(KeyboardMapping, CharacterWithoutC64ShiftReleasesBothShiftsUntilTheNextEvent) {
    keyRouter::keyDown(kShift, 42);
    keyRouter::character('*', 9); // Shift + 8 on the host: its own key on the C64
    EXPECT_TRUE(down(1, 6));
    EXPECT_FALSE(leftShift());
    EXPECT_FALSE(rightShift());
    EXPECT_FALSE(down(3, 3)); // not the C64's 8
    holdOver();
    keyRouter::keyUp('8', 9); // released by scan code as the character it typed
    EXPECT_FALSE(down(1, 6));
    EXPECT_TRUE(leftShift());
}

TEST_F(KeyboardMapping, CursorKeysUseTheLeftShiftForLeftAndUp) {
    keyRouter::keyDown(kLeftArrow, 75);
    EXPECT_TRUE(down(2, 0));
    EXPECT_TRUE(leftShift());
    holdOver();
    keyRouter::keyUp(kLeftArrow, 75);
    EXPECT_EQ(pressedCount(), 0);
    holdOver(); // the same matrix key again: it stays up its two frames first

    keyRouter::keyDown(kShift, 42); // host Shift + right arrow: also cursor left
    keyRouter::keyDown(kRightArrow, 77);
    EXPECT_TRUE(down(2, 0));
    EXPECT_TRUE(leftShift());
}

TEST_F(KeyboardMapping, LeftAndRightShiftAreToldApart) {
    keyRouter::keyDown(kShift, 42);
    EXPECT_TRUE(leftShift());
    EXPECT_FALSE(rightShift());
    headlessInput.setRightShift(true);
    keyRouter::keyDown(kShift, 54);
    EXPECT_TRUE(rightShift());
    headlessInput.setRightShift(false);
    holdOver();
    keyRouter::keyUp(kShift, 54);
    EXPECT_FALSE(rightShift());
    EXPECT_TRUE(leftShift());
    keyRouter::keyUp(kShift, 42);
    EXPECT_FALSE(leftShift());
}

TEST_F(KeyboardMapping, MissingHostInputCountsAsRightShiftUp) {
    host.input = nullptr;
    keyRouter::keyDown(kShift, 54);
    EXPECT_TRUE(leftShift());
    EXPECT_FALSE(rightShift());
}

TEST_F(KeyboardMapping, EvenFunctionKeysAreShiftedOddOnes) {
    const struct {
        uint32_t vk;
        uint8_t portBBit;
    } keys[] = {{113, 4}, {115, 5}, {117, 6}, {119, 3}};
    for (const auto& k : keys) {
        keyRouter::keyDown(k.vk, 60);
        EXPECT_TRUE(down(k.portBBit, 0)) << k.vk;
        EXPECT_TRUE(leftShift()) << k.vk;
        EXPECT_EQ(pressedCount(), 2) << k.vk;
        holdOver();
        keyRouter::keyUp(k.vk, 60);
        EXPECT_EQ(pressedCount(), 0) << k.vk;
    }
}

TEST_F(KeyboardMapping, UnknownScanCodeReleaseChangesNothing) {
    keyRouter::keyDown('Q', 16);
    keyRouter::keyUp(0xBA, 200); // never delivered a character
    EXPECT_TRUE(down(6, 7));
    EXPECT_EQ(pressedCount(), 1);
}

TEST_F(KeyboardMapping, PlainZeroAndPoundFollowTheirTable) {
    keyRouter::keyDown(kShift, 42);
    keyRouter::character('0', 11); // plain: the host Shift stays as it is
    EXPECT_TRUE(down(3, 4));
    EXPECT_TRUE(leftShift());
    holdOver();
    keyRouter::keyUp('0', 11);
    keyRouter::character(163, 12); // the pound key, unshifted
    EXPECT_TRUE(down(0, 6));
    EXPECT_FALSE(leftShift());
    keyRouter::character('a', 30); // lower-case letters are not characters here
    EXPECT_FALSE(down(2, 1));
}

TEST_F(KeyboardMapping, KeypadDrivesTheSelectedJoystickByte) {
    EXPECT_TRUE(keyRouter::keyDown(104, 72)); // keypad 8: up
    keyRouter::keyDown(102, 77);              // keypad 6: right
    EXPECT_EQ(theApp.joystickPort1.load(), 0x09);
    EXPECT_EQ(keyboard.joystickKeyActive.load(), 1);
    keyRouter::keyUp(104, 72);
    EXPECT_EQ(theApp.joystickPort1.load(), 0x08);
    EXPECT_EQ(keyboard.joystickKeyActive.load(), 0);
    EXPECT_EQ(pressedCount(), 0);

    EXPECT_TRUE(keyRouter::keyDown(103, 71)); // keypad 7: taken, does nothing
    EXPECT_EQ(theApp.joystickPort1.load(), 0x08);
    EXPECT_EQ(pressedCount(), 0);
}

TEST_F(KeyboardMapping, KeypadDoesNothingWithoutASelectedPort) {
    theApp.joystickTarget.store(nullptr);
    keyRouter::keyDown(96, 82);
    EXPECT_EQ(theApp.joystickPort1.load(), 0);
    EXPECT_EQ(theApp.joystickPort2.load(), 0);
    EXPECT_EQ(keyboard.joystickKeyActive.load(), 0);
}

TEST_F(KeyboardMapping, F12ReappliesTheFilterOnKeyDownOnly) {
    const bool savedSmooth = theApp.smoothScaling.load();
    const bool savedFilter = presenter.linearFilter;
    presenter.linearFilter = true;
    theApp.smoothScaling.store(false);
    EXPECT_TRUE(keyRouter::keyDown(123, 88));
    EXPECT_FALSE(presenter.linearFilter);
    theApp.smoothScaling.store(true);
    keyRouter::keyUp(123, 88);
    EXPECT_FALSE(presenter.linearFilter);
    EXPECT_EQ(pressedCount(), 0);
    theApp.smoothScaling.store(savedSmooth);
    presenter.linearFilter = savedFilter;
}

struct StickCase {
    uint32_t x, y, buttons;
    uint8_t bits;
};

const StickCase kStickCases[] = {
    {32767, 32767, 0, 0x00}, {10000, 32767, 0, 0x00}, {9999, 32767, 0, 0x04},
    {42000, 32767, 0, 0x00}, {42001, 32767, 0, 0x08}, {32767, 40000, 0, 0x00},
    {32767, 40001, 0, 0x02}, {32767, 9999, 0, 0x01},  {0, 0, 0, 0x05},
    {65535, 65535, 4, 0x1A},
};

class JoystickPoll : public KeyboardMapping, public ::testing::WithParamInterface<StickCase> {};

TEST_P(JoystickPoll, TurnsThePositionIntoJoystickBits) {
    const StickCase& c = GetParam();
    theApp.joystickPort1.store(0xFF & 0x1F);
    headlessInput.setJoystick(c.x, c.y, c.buttons);
    theApp.pollJoystick();
    EXPECT_EQ(theApp.joystickPort1.load(), c.bits);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, JoystickPoll, ::testing::ValuesIn(kStickCases));

TEST_F(KeyboardMapping, JoystickPollLeavesTheByteWhenNoStickOrAKeypadKeyHolds) {
    theApp.joystickPort1.store(0x10);
    theApp.pollJoystick(); // no joystick plugged in
    EXPECT_EQ(theApp.joystickPort1.load(), 0x10);

    headlessInput.setJoystick(0, 32767, 0);
    keyRouter::keyDown(98, 80); // keypad 2 held
    theApp.pollJoystick();
    EXPECT_EQ(theApp.joystickPort1.load(), 0x12);
    keyRouter::keyUp(98, 80);
    theApp.pollJoystick();
    EXPECT_EQ(theApp.joystickPort1.load(), 0x04);
}

// The control ports as labelled on the machine: port 2 is CIA 1 port A
// ($DC00), port 1 is port B ($DC01).
TEST_F(KeyboardMapping, JoystickPortsAreReadWhereTheHardwareWiresThem) {
    for (int port : {2, 1}) {
        SCOPED_TRACE(port);
        cia1.reset();
        clearKeyboard();
        theApp.selectJoystickPort(port);
        headlessInput.setJoystick(32767, 0, 1); // up and fire
        theApp.pollJoystick();
        EXPECT_EQ(cia1.readRegister(port == 2 ? 0 : 1), 0xEE);
        EXPECT_EQ(cia1.readRegister(port == 2 ? 1 : 0), 0xFF);
    }
}

// The typer's key down, up and gap for one character, frame by frame.
TEST_F(KeyboardMapping, KeyTextTypesOneKeyAtATime) {
    KeyTextTyper typer("R\"\\r");
    std::string seen;
    for (uint64_t frame = 0; frame < 40 && !(typer.done() && !keyboard.changesWaiting());
         ++frame, keyboard.endFrame()) {
        typer.onFrame(frame);
        if (down(1, 2))
            seen += 'R';
        else if (down(3, 7) && leftShift())
            seen += '"';
        else if (down(1, 0))
            seen += '\r';
        else
            seen += '.';
        EXPECT_LE(pressedCount(), 2);
    }
    EXPECT_TRUE(typer.done());
    // Pressed and let go a frame later: the keyboard holds each for two
    // whole frames after the frame it went down in.
    EXPECT_EQ(seen, "RRR\"\"\"\r\r\r");
    EXPECT_EQ(pressedCount(), 0);
}

} // namespace
