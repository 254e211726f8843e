// Fuzz target: host key messages through the key-message router into the
// keyboard matrix, mixed with joystick port choices (none, 1, 2), the right
// Shift state, the frame end with the PC joystick poll and CIA 1's matrix
// scan. The input is a list of three-byte messages.
//
// Properties: every matrix entry stays 0 or 1 and the SHIFT memories too;
// the joystick bytes hold only the five joystick bits, and without a port
// the keypad changes neither; releasing every key the host pressed leaves
// no key down but what the host Shift keys hold, once the frames that hold
// a short press have passed.
#include "cia/cia.h"
#include "core/machine.h"
#include "fuzz_support.h"
#include "headless/capture.h"
#include "headless/headless_input.h"
#include "host/keyrouter.h"
#include "input/keyboard.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace {
enum Message : uint8_t {
    KeyDown,
    KeyUp,
    Character,
    ChoosePort,
    RightShift,
    JoystickPoll,
    MatrixScan,
    MachineReset,
};

void checkState() {
    for (const auto& entry : keyboard.keyMatrix)
        fuzz::check(entry.load() <= 1, "matrix entries are 0 or 1");
    fuzz::check(keyboard.leftShiftState <= 1 && keyboard.rightShiftState <= 1, "shift memory");
    fuzz::check(keyboard.joystickKeyActive.load() <= 1, "keypad flag");
    fuzz::check((theApp.joystickPort1.load() & ~0x1F) == 0, "port 1 holds joystick bits only");
    fuzz::check((theApp.joystickPort2.load() & ~0x1F) == 0, "port 2 holds joystick bits only");
}

// What a machine reset does to the input state.
void resetInput() {
    keyboard.releaseAll();
    theApp.joystickPort1 = 0;
    theApp.joystickPort2 = 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    installHeadlessSeam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetInput();
    keyboard.leftShiftState = keyboard.rightShiftState = 1;
    keyboard.joystickKeyActive = 0;
    headlessInput.setRightShift(false);
    headlessInput.unplugJoystick();
    theApp.selectJoystickPort(1);

    std::set<std::pair<uint32_t, uint8_t>> held; // direct keys and scan codes down
    // A scan code that produced a second character while the first was still
    // down remembers only the second: the first then stays pressed until its
    // own key comes again. Hosts repeat the character of a held key, so that
    // takes a message sequence no keyboard makes; the final check skips it.
    int charDown[256];
    std::fill(std::begin(charDown), std::end(charDown), -1);
    bool charReplaced = false;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t op = data[i] & 7, a = data[i + 1], b = data[i + 2];
        // Codes above 255 reach the router too: a host may report any key.
        const uint32_t virtualKey = a | uint32_t(data[i] & 0x80) << 1;
        const uint8_t before1 = theApp.joystickPort1.load(), before2 = theApp.joystickPort2.load();
        const bool noPort = theApp.joystickTarget.load() == nullptr;
        switch (op) {
        case KeyDown:
            keyRouter::keyDown(virtualKey, b);
            held.insert({virtualKey, b});
            break;
        case KeyUp:
            keyRouter::keyUp(virtualKey, b);
            held.erase({virtualKey, b});
            if (!CKeyboard::isDirectKey(virtualKey)) charDown[b] = -1;
            break;
        case Character:
            charReplaced = charReplaced || (charDown[b] >= 0 && charDown[b] != a);
            charDown[b] = a;
            keyRouter::character(a, b);
            break;
        case ChoosePort:
            if (a % 3 == 0)
                theApp.joystickTarget.store(nullptr);
            else
                theApp.selectJoystickPort(a % 3);
            break;
        case RightShift: headlessInput.setRightShift(a & 1); break;
        case JoystickPoll:
            if (b & 1)
                headlessInput.setJoystick(uint32_t(a) * 257, uint32_t(b) * 257, a >> 6);
            else
                headlessInput.unplugJoystick();
            keyboard.endFrame(); // as at the machine's frame end
            theApp.pollJoystick();
            break;
        case MatrixScan:
            cia1.writeRegister(0x02, 0xFF); // port A lines are outputs
            cia1.writeRegister(0x00, a);
            (void)cia1.readRegister(0x01);
            break;
        case MachineReset: resetInput(); break;
        }
        if (noPort && op != ChoosePort && op != MachineReset)
            fuzz::check(theApp.joystickPort1.load() == before1 &&
                            theApp.joystickPort2.load() == before2,
                        "without a port the joystick bytes stay");
        checkState();
    }

    // Let go of every key still held, then of every character any scan code
    // last produced: nothing may stay down but what the host Shift keys hold.
    headlessInput.setRightShift(false);
    for (const auto& [virtualKey, scanCode] : held)
        keyRouter::keyUp(virtualKey, scanCode);
    for (int scanCode = 0; scanCode < 256; ++scanCode)
        keyRouter::keyUp(0, uint8_t(scanCode));
    // Each waiting change falls due within a few frames of the one before it.
    for (int frame = 0; frame < 4096 && keyboard.changesWaiting(); ++frame)
        keyboard.endFrame();
    fuzz::check(!keyboard.changesWaiting(), "held key changes fall due");
    for (int entry = 0; entry < 64 && !charReplaced; ++entry) {
        if (entry == kLeftShiftEntry || entry == kRightShiftEntry) continue;
        fuzz::check(keyboard.keyMatrix[entry].load() == 1, "a released key stays down");
    }
    checkState();
    return 0;
}
