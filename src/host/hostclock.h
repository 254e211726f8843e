// Clock and sleep of the host seam. The desktop and Windows programs use the
// real clock; the headless runner installs a virtual one whose sleep returns
// at once, so pacing waits end immediately and runs repeat exactly.
#pragma once
#include <cstdint>

class HostClock {
  public:
    virtual ~HostClock() = default;
    virtual uint64_t ticks() = 0;          // monotonic counter
    virtual uint64_t ticksPerSecond() = 0; // its frequency; 0 if unknown
    virtual void sleepMs(uint32_t ms) = 0;
};

// The clock in use; defaults to the real steady clock.
HostClock& hostClock();
void setHostClock(HostClock* clock); // nullptr restores the real clock

// A clock that moves only when read or slept on: each sleep advances it by
// the requested time and yields the thread, so polling loops still let the
// other thread run.
class VirtualClock : public HostClock {
  public:
    uint64_t ticks() override;
    uint64_t ticksPerSecond() override { return 1000000; }
    void sleepMs(uint32_t ms) override;

    static constexpr uint64_t kReadStep = 1000; // microseconds added by each reading

  private:
    uint64_t now = 0; // microseconds
};
