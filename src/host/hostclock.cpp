#include "host/hostclock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
class SteadyClock : public HostClock {
  public:
    uint64_t ticks() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    uint64_t ticksPerSecond() override { return 1000000000; }
    void sleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

SteadyClock steadyClock;
std::atomic<HostClock*> currentClock{&steadyClock};
} // namespace

HostClock& hostClock() {
    return *currentClock.load(std::memory_order_acquire);
}

void setHostClock(HostClock* clock) {
    currentClock.store(clock ? clock : &steadyClock, std::memory_order_release);
}

// Each reading moves the clock on by a millisecond, so a loop that polls it
// (the frame end's 20 ms wait) ends after a few readings.
uint64_t VirtualClock::ticks() {
    return __atomic_add_fetch(&now, kReadStep, __ATOMIC_RELAXED);
}

void VirtualClock::sleepMs(uint32_t ms) {
    __atomic_fetch_add(&now, uint64_t(ms) * 1000, __ATOMIC_RELAXED);
    std::this_thread::yield();
}
