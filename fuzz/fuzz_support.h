// Shared helpers of the fuzz targets: the machine's loaders and the disk
// image open files by path, so each input goes through a scratch file of
// this process.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fuzz {
namespace fs = std::filesystem;

// A folder of this process under the temporary directory ($TMPDIR), removed
// at a normal exit (libFuzzer's own ends of a run may skip that).
inline const fs::path& scratchDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("orvanel-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratchDir(), ec);
        });
        return d;
    }();
    return dir;
}

// Writes the bytes to a fresh file of that name in the scratch folder; an
// earlier file of the same name (perhaps made read-only) is removed first.
inline std::string writeScratch(const std::string& name, const uint8_t* data, size_t size) {
    const fs::path p = scratchDir() / name;
    std::error_code ec;
    fs::remove(p, ec);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return p.string();
}

inline std::vector<uint8_t> readWhole(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(0, f.tellg())));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// The traps abort with a message, so the fuzzer stops at the first
// violated property with the input that broke it.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The head traces every step on stdout; keep the fuzzer's output readable.
inline void silenceStdout() {
    if (!std::freopen("/dev/null", "w", stdout)) fail("cannot silence stdout");
}
} // namespace fuzz
