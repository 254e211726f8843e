#include "core/machine.h"
#include "host/seam.h"
#include "input/keyboard.h"

namespace {
// Axis thresholds on the 0..65535 scale (centre near 32767). The upper ones
// differ: right needs more travel than down.
constexpr uint32_t kLeftBelow = 10000;
constexpr uint32_t kRightAbove = 42000;
constexpr uint32_t kUpBelow = 10000;
constexpr uint32_t kDownAbove = 40000;
} // namespace

// Once per frame: the host joystick becomes the five C64 joystick bits of the
// selected port, unless a keypad joystick key holds the byte.
void CEmuApp::pollJoystick() {
    std::atomic<uint8_t>* port = joystickTarget.load(std::memory_order_relaxed);
    if (port == nullptr || host.input == nullptr) return;
    JoystickPosition position;
    if (!host.input->readJoystick(position)) return; // no joystick: keep the byte
    uint8_t bits = 0;
    if (position.x < kLeftBelow)
        bits |= 0x04;
    else if (position.x > kRightAbove)
        bits |= 0x08;
    if (position.y < kUpBelow)
        bits |= 0x01;
    else if (position.y > kDownAbove)
        bits |= 0x02;
    if (position.buttons != 0) bits |= 0x10;
    if (keyboard.joystickKeyActive.load(std::memory_order_relaxed) == 0)
        port->store(bits, std::memory_order_relaxed);
}
