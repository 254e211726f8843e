// Fuzz target: a program file (PRG, P00 or T64) through the Auto Load path
// that follows the file choice. The first input byte picks the file type and
// the case of its extension; the rest is the file. Whatever the file holds,
// RAM changes only where the program lands and in the four end pointers,
// $FFFF is never written, and the start command matches the load address.
#include "core/machine.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "loader/loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr size_t kP00Header = 26;
constexpr size_t kT64EntryEnd = 74;
constexpr uint16_t kEndPointers[] = {0x002D, 0x002F, 0x0031, 0x00AE};

uint8_t background(size_t address) {
    return uint8_t(address * 13 + 7);
}

uint16_t word(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

struct Expected {
    bool loads = false;
    uint16_t start = 0, end = 0;
    std::vector<uint8_t> ram; // the whole of RAM after the load
};

// What a load of this file must leave behind, from the file formats alone.
Expected expect(int kind, const std::vector<uint8_t>& file) {
    Expected e;
    e.ram.resize(kC64RamSize);
    for (size_t a = 0; a < kC64RamSize; ++a)
        e.ram[a] = background(a);
    size_t from = 0, count = 0;
    if (kind == 0 || kind == 1) {
        const size_t header = kind == 1 ? kP00Header : 0;
        if (file.size() < header + 2) return e;
        e.start = word(file, header);
        from = header + 2;
        count = std::min(file.size() - from, size_t(0xFFFF - e.start));
        e.end = uint16_t(e.start + count);
    } else if (kind == 2) {
        if (file.size() < kT64EntryEnd) return e;
        e.start = word(file, 66);
        e.end = word(file, 68);
        from = word(file, 72);
        if (e.end < e.start || from >= file.size()) return e;
        count = std::min(file.size() - from, size_t(e.end - e.start));
    } else {
        return e; // not a program file
    }
    e.loads = true;
    std::copy_n(file.begin() + std::ptrdiff_t(from), count, e.ram.begin() + e.start);
    for (uint16_t p : kEndPointers) {
        e.ram[p] = uint8_t(e.end);
        e.ram[p + 1] = uint8_t(e.end >> 8);
    }
    return e;
}

std::string typedText() {
    std::string s;
    for (int i = theApp.typedTextCount.load() - 1; i >= 0; --i)
        s += char(theApp.typedText[i]);
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 4;
    const bool capitals = data[0] & 4;
    static const char* const kNames[2][4] = {{"in.prg", "in.p00", "in.t64", "in.prg.bak"},
                                             {"IN.PRG", "IN.P00", "IN.T64", "IN.PRG.BAK"}};
    const std::vector<uint8_t> file(data + 1, data + size);
    const std::string path = fuzz::writeScratch(kNames[capitals][kind], file.data(), file.size());

    for (size_t a = 0; a < kC64RamSize; ++a)
        c64Ram[a] = background(a);
    theApp.typedTextCount = 0;
    const bool loaded = theApp.autostartProgram(path).ok();
    const Expected e = expect(kind, file);

    fuzz::check(loaded == e.loads, "load result differs from what the file allows");
    fuzz::check(c64Ram[0xFFFF] == background(0xFFFF), "$FFFF was written");
    fuzz::check(std::equal(e.ram.begin(), e.ram.end(), c64Ram), "RAM differs from the file");
    if (!loaded) {
        fuzz::check(theApp.typedTextCount.load() == 0, "a failed load typed something");
        return 0;
    }
    fuzz::check(programLoader.loadAddress == e.start, "load address");
    const std::string command = e.start == 0x0800 || e.start == 0x0801
                                    ? std::string("RUN\r")
                                    : "SYS " + std::to_string(e.start) + "\r";
    fuzz::check(typedText() == command, "start command");
    return 0;
}
