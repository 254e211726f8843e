// The headless host input: a scripted joystick and right-Shift state that the
// runner and the tests set; the machine polls it like a real one.
#pragma once
#include "host/seam.h"

#include <atomic>

class HeadlessInput : public HostInput {
  public:
    bool readJoystick(JoystickPosition& position) override;
    bool rightShiftDown() override { return rightShift.load(std::memory_order_relaxed); }

    // Plugs in a joystick at this position (x, y 0..65535, buttons bit mask).
    void setJoystick(uint32_t x, uint32_t y, uint32_t buttons);
    void unplugJoystick() { connected.store(false, std::memory_order_relaxed); }
    void setRightShift(bool down) { rightShift.store(down, std::memory_order_relaxed); }

  private:
    std::atomic<bool> connected{false};
    std::atomic<uint32_t> x{32767}, y{32767}, buttons{0};
    std::atomic<bool> rightShift{false};
};

extern HeadlessInput headlessInput;
