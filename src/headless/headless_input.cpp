/*
 * Keeps the joystick state in atomics, so one thread may set it while another polls; with no
 * joystick connected, readJoystick returns false and leaves position untouched.
 */
#include "headless/headless_input.h"

HeadlessInput headlessInput;

bool HeadlessInput::readJoystick(JoystickPosition& position) {
    if (!connected.load(std::memory_order_relaxed)) return false;
    position.x = x.load(std::memory_order_relaxed);
    position.y = y.load(std::memory_order_relaxed);
    position.buttons = buttons.load(std::memory_order_relaxed);
    return true;
}

void HeadlessInput::setJoystick(uint32_t newX, uint32_t newY, uint32_t newButtons) {
    x.store(newX, std::memory_order_relaxed);
    y.store(newY, std::memory_order_relaxed);
    buttons.store(newButtons, std::memory_order_relaxed);
    connected.store(true, std::memory_order_relaxed);
}
