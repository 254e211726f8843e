// The desktop host input: SDL2's first joystick, read on the GUI thread
// (where SDL pumps its events) and published as a snapshot for the
// emulation thread's poll; and the right Shift key as the key events left it.
#pragma once
#include "host/seam.h"

#include <QObject>
#include <QTimer>

#include <atomic>

struct _SDL_Joystick;

class DesktopInput : public QObject, public HostInput {
    Q_OBJECT
  public:
    ~DesktopInput() override { shutdown(); }

    // Opens SDL's joystick support and starts polling; harmless without one.
    void start();
    void shutdown();

    // ---- HostInput (emulation thread) ----
    bool readJoystick(JoystickPosition& position) override;
    bool rightShiftDown() override { return rightShift.load(std::memory_order_relaxed); }

    // ---- GUI thread ----
    void setRightShift(bool down) { rightShift.store(down, std::memory_order_relaxed); }
    void pollJoystick(); // one SDL pump: plug/unplug and the current position

  private:
    void openFirstJoystick();
    void closeJoystick();

    QTimer pollTimer;
    bool subsystemUp = false;
    _SDL_Joystick* joystick = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<uint32_t> x{32767}, y{32767}, buttons{0};
    std::atomic<bool> rightShift{false};
};
