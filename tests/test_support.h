// What several test files need: a private temporary directory, a KERNAL
// that parks the C64 CPU, so the machine runs without touching RAM, and the
// emulation thread run for a number of cycles.
#pragma once
#include "core/machine.h"
#include "core/memory.h"
#include "host/diagnostics.h"
#include "host/seam.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of its scope.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag) {
        path = fs::temp_directory_path() / ("orvanel-" + tag + "-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
    // A file of `size` bytes of `fill`.
    void write(const char* name, size_t size, uint8_t fill) const {
        std::ofstream(path / name, std::ios::binary) << std::string(size, char(fill));
    }
    static inline int counter = 0;
};

// A KERNAL whose reset lands on JMP $E000 to itself: the machine then runs
// and leaves RAM exactly as the reset filled it.
inline void installParkingKernal() {
    std::memset(kernalRom, 0xEA, kKernalSize);
    const uint8_t loop[] = {0x4C, 0x00, 0xE0};
    std::memcpy(kernalRom, loop, sizeof loop);
    kernalRom[0x1FFC] = 0x00;
    kernalRom[0x1FFD] = 0xE0;
}
// The emulation thread's slices up to machine cycle `until`, which ends
// them by itself; the thread is gone again on return.
inline void runSlicesTo(uint64_t until) {
    if (theApp.machineCycles >= until) return;
    theApp.stopAtCycle.store(until);
    theApp.startEmulation();
    while (emulationRunning.load(std::memory_order_acquire))
        std::this_thread::yield();
    theApp.stopEmulation();
    theApp.stopAtCycle.store(0);
}

// Collects what reaches the host notices, with the diagnostic channel open
// for its scope; the previous notices and channel state come back after.
class RecordedNotices : public HostNotices {
  public:
    std::string debug, boxes;
    RecordedNotices() : saved(host.notices), wasOpen(hostDiagnosticsOpen.load()) {
        host.notices = this;
        hostDiagnosticsOpen.store(true);
    }
    ~RecordedNotices() override {
        host.notices = saved;
        hostDiagnosticsOpen.store(wasOpen);
    }
    RecordedNotices(const RecordedNotices&) = delete;
    RecordedNotices& operator=(const RecordedNotices&) = delete;
    void messageBox(const char* text, const char* caption) override {
        boxes += std::string(caption) + ": " + text + "\n";
    }
    void speedChanged() override {}
    void debugOutput(const char* text) override { debug += text; }

  private:
    HostNotices* saved;
    bool wasOpen;
};
} // namespace testsupport
