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
#include <vector>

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

namespace {
enum class FileKind : uint8_t { program, diskImage };

// What Auto Load and Insert disk image take, by the name's extension.
struct LoadableKind {
    const char* extension;
    FileKind kind;
    ProgramFormat format; // programs only
};
constexpr LoadableKind kLoadableKinds[] = {
    {"prg", FileKind::program, ProgramFormat::prg},
    {"p00", FileKind::program, ProgramFormat::p00},
    {"t64", FileKind::program, ProgramFormat::t64},
    {"d64", FileKind::diskImage, ProgramFormat::prg},
    {"g64", FileKind::diskImage, ProgramFormat::prg},
};

const LoadableKind* kindOf(const std::string& path) {
    const std::string ext = extensionOf(path);
    for (const LoadableKind& k : kLoadableKinds)
        if (ext == k.extension) return &k;
    return nullptr;
}

// ".prg, .p00, .t64 or .d64": the extensions of the kinds `wanted` accepts.
template <typename Wanted> std::string extensionList(Wanted wanted) {
    std::vector<std::string> names;
    for (const LoadableKind& k : kLoadableKinds)
        if (wanted(k)) names.push_back(std::string(".") + k.extension);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

// An Auto Load file judged before the machine is touched: a program is read
// whole, a disk image only checked (the drive opens it when it is mounted).
struct AutostartFile {
    FileKind kind = FileKind::program;
    ProgramImage program;
};

LoadResult examineAutostartFile(const std::string& path, AutostartFile& file) {
    const LoadableKind* kind = kindOf(path);
    if (!kind)
        return LoadResult::refused(
            path, "Auto Load takes " + extensionList([](const LoadableKind&) { return true; }) +
                      " files");
    file.kind = kind->kind;
    if (kind->kind == FileKind::diskImage) return CDiskImage::check(path);
    return programLoader.read(path, kind->format, file.program);
}

// With the emulation thread held: load or mount, then queue the start command.
LoadResult startAutostartFile(const std::string& path, const AutostartFile& file) {
    if (file.kind == FileKind::diskImage) {
        LoadResult mounted = diskImage.mount(path);
        if (mounted) theApp.queueTypedText(kDiskStart);
        return mounted;
    }
    programLoader.place(file.program);
    const uint16_t start = programLoader.loadAddress;
    if (start == 0x0800 || start == 0x0801) {
        theApp.queueTypedText(kBasicStart);
    } else {
        char command[16];
        std::snprintf(command, sizeof command, "SYS %d\r", int(start));
        theApp.queueTypedText(command);
    }
    return {};
}
} // namespace

LoadResult CEmuApp::checkAutostartFile(const std::string& path) {
    AutostartFile file;
    return examineAutostartFile(path, file);
}

LoadResult CEmuApp::autostartProgram(const std::string& path) {
    AutostartFile file;
    if (LoadResult examined = examineAutostartFile(path, file); !examined) return examined;
    EmulationPause pause;
    return startAutostartFile(path, file);
}

LoadResult CEmuApp::autoLoadFile(const std::string& path) {
    // Judged before the reset: a refused file leaves the machine as it was.
    AutostartFile file;
    if (LoadResult examined = examineAutostartFile(path, file); !examined) return examined;
    resetMachine();
    startEmulation();
    hostClock().sleepMs(kBootMs); // the running machine reaches the READY prompt
    // The load itself happens with the thread held (RAM is the machine's);
    // the machine runs on afterwards, also after a failure.
    EmulationPause pause;
    return startAutostartFile(path, file);
}

LoadResult CEmuApp::checkDiskFile(const std::string& path) {
    const LoadableKind* kind = kindOf(path);
    if (!kind || kind->kind != FileKind::diskImage)
        return LoadResult::refused(
            path, "Insert disk image takes " + extensionList([](const LoadableKind& k) {
                      return k.kind == FileKind::diskImage;
                  }) + " files");
    return CDiskImage::check(path);
}

LoadResult CEmuApp::insertDiskFile(const std::string& path) {
    // Judged before the emulation is held: a refused file never pauses it.
    if (LoadResult checked = checkDiskFile(path); !checked) return checked;
    EmulationPause pause;
    return diskImage.mount(path); // refused, the previous disk stays in the drive
}
