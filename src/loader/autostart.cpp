// Autostart: load or mount the chosen file and type the start command into
// the KERNAL keyboard buffer, one key per frame.
#include "core/machine.h"
#include "core/memory.h"
#include "drive/diskimage.h"
#include "host/hostclock.h"
#include "loader/loader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
constexpr uint16_t kKeyCount = 0x00C6;  // characters waiting in the keyboard buffer
constexpr uint16_t kKeyBuffer = 0x0277; // first byte of the keyboard buffer
constexpr size_t kMaxTypedText = sizeof theApp.typedText;
constexpr uint32_t kBootMs = 1500; // the KERNAL reaches READY within this time
constexpr const char* kDiskStart = "LOAD \"*\",8,1\rRUN\r";
constexpr const char* kBasicStart = "RUN\r";

// The text after the file name's last dot, in lower case; empty without one.
std::string extensionOf(const std::string& path) {
    const size_t nameStart = path.find_last_of("/\\");
    const std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Holds the emulation thread while the machine is changed from the main
// thread, and lets it run on afterwards if it was running.
class EmulationPause {
  public:
    EmulationPause() : wasRunning(emulationRunning.load(std::memory_order_acquire)) {
        if (wasRunning || emulationThreadActive.load(std::memory_order_acquire))
            theApp.stopEmulation();
    }
    ~EmulationPause() {
        if (wasRunning) theApp.startEmulation();
    }
    EmulationPause(const EmulationPause&) = delete;
    EmulationPause& operator=(const EmulationPause&) = delete;

  private:
    bool wasRunning;
};
} // namespace

void CEmuApp::queueTypedText(const char* text) {
    const size_t length = std::strlen(text);
    if (length > kMaxTypedText) return;
    // Withdraw the pending text, then wait out a typeNextKey that may still
    // hold the old count, so the characters are never written under a read.
    typedTextCount.store(0);
    while (typingKey.load())
        std::this_thread::yield();
    for (size_t i = 0; i < length; ++i)
        typedText[length - 1 - i] = uint8_t(text[i]);
    typedTextCount.store(uint16_t(length), std::memory_order_release);
}

void CEmuApp::typeNextKey() {
    typingKey.store(true);
    uint16_t count = typedTextCount.load();
    // Only into an empty buffer: the KERNAL has taken the previous key.
    if (count != 0 && c64Ram[kKeyCount] == 0) {
        const uint8_t key = typedText[count - 1];
        // Fails only if the main thread withdrew the text meanwhile.
        if (typedTextCount.compare_exchange_strong(count, uint16_t(count - 1))) {
            c64Ram[kKeyBuffer] = key;
            c64Ram[kKeyCount] = 1;
        }
    }
    typingKey.store(false, std::memory_order_release);
}

bool CEmuApp::autostartProgram(const std::string& path) {
    EmulationPause pause;
    const std::string ext = extensionOf(path);
    if (ext == "d64") {
        if (!diskImage.mount(path)) return false;
        queueTypedText(kDiskStart);
        return true;
    }
    bool loaded = false;
    if (ext == "t64")
        loaded = programLoader.loadT64(path);
    else if (ext == "prg")
        loaded = programLoader.loadPrg(path);
    else if (ext == "p00")
        loaded = programLoader.loadP00(path);
    if (!loaded) return false;

    const uint16_t start = programLoader.loadAddress;
    if (start == 0x0800 || start == 0x0801) {
        queueTypedText(kBasicStart);
    } else {
        char command[16];
        std::snprintf(command, sizeof command, "SYS %d\r", int(start));
        queueTypedText(command);
    }
    return true;
}

bool CEmuApp::autoLoadFile(const std::string& path) {
    resetMachine();
    startEmulation();
    hostClock().sleepMs(kBootMs); // the running machine reaches the READY prompt
    // The load itself happens with the thread held (RAM is the machine's);
    // the machine runs on afterwards, also after a failure.
    return autostartProgram(path);
}

bool CEmuApp::insertDiskFile(const std::string& path) {
    if (extensionOf(path) != "d64") return false;
    EmulationPause pause;
    return diskImage.mount(path);
}
