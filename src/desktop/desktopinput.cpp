#include "desktop/desktopinput.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>

namespace {
constexpr int kPollMs = 10; // well inside a 20 ms frame
constexpr int kMaxButtons = 32;

// SDL's signed axis to the 0..65535 scale with the centre near 32767.
uint32_t axisPosition(int16_t value) {
    return uint32_t(int32_t(value) + 32768);
}
} // namespace

void DesktopInput::start() {
    if (subsystemUp) return;
    // No SDL window exists, so the stick must be read without SDL's focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return; // no joystick support: keypad only
    subsystemUp = true;
    openFirstJoystick();
    connect(&pollTimer, &QTimer::timeout, this, &DesktopInput::pollJoystick);
    pollTimer.start(kPollMs);
}

void DesktopInput::shutdown() {
    pollTimer.stop();
    closeJoystick();
    if (subsystemUp) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    subsystemUp = false;
}

void DesktopInput::openFirstJoystick() {
    if (joystick || SDL_NumJoysticks() < 1) return;
    joystick = SDL_JoystickOpen(0);
}

void DesktopInput::closeJoystick() {
    connected.store(false, std::memory_order_relaxed);
    if (joystick) SDL_JoystickClose(joystick);
    joystick = nullptr;
}

void DesktopInput::pollJoystick() {
    if (!subsystemUp) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_JOYDEVICEREMOVED && joystick &&
            event.jdevice.which == SDL_JoystickInstanceID(joystick))
            closeJoystick();
    }
    openFirstJoystick(); // also picks up a stick plugged in later
    if (!joystick || !SDL_JoystickGetAttached(joystick)) {
        closeJoystick();
        return;
    }
    SDL_JoystickUpdate();
    uint32_t pressed = 0;
    const int count = std::min(SDL_JoystickNumButtons(joystick), kMaxButtons);
    for (int b = 0; b < count; ++b)
        if (SDL_JoystickGetButton(joystick, b)) pressed |= 1u << b;
    uint32_t px = axisPosition(SDL_JoystickGetAxis(joystick, 0));
    uint32_t py = axisPosition(SDL_JoystickGetAxis(joystick, 1));
    // Game pads often report their cross on a hat, not on the axes: a hat
    // direction counts as the stick pushed all the way.
    if (SDL_JoystickNumHats(joystick) > 0) {
        const uint8_t hat = SDL_JoystickGetHat(joystick, 0);
        if (hat & SDL_HAT_LEFT) px = 0;
        if (hat & SDL_HAT_RIGHT) px = 65535;
        if (hat & SDL_HAT_UP) py = 0;
        if (hat & SDL_HAT_DOWN) py = 65535;
    }
    x.store(px, std::memory_order_relaxed);
    y.store(py, std::memory_order_relaxed);
    buttons.store(pressed, std::memory_order_relaxed);
    connected.store(true, std::memory_order_release);
}

bool DesktopInput::readJoystick(JoystickPosition& position) {
    if (!connected.load(std::memory_order_acquire)) return false;
    position.x = x.load(std::memory_order_relaxed);
    position.y = y.load(std::memory_order_relaxed);
    position.buttons = buttons.load(std::memory_order_relaxed);
    return true;
}
