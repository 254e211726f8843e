// Fuzz target: a save state through the loader. The first input byte picks
// how the rest is used: as a whole file, or as (offset, XOR) pairs applied
// to a good state whose checksum is then made right again, so the fuzzer
// reaches the field checks behind the checksum. A refused state must leave
// the machine exactly as it was; an accepted one must run.
#include "core/machine.h"
#include "core/savestate.h"
#include "fuzz_support.h"
#include "headless/capture.h"

#include <vector>

namespace {
constexpr uint8_t kWholeFile = 0;
constexpr uint32_t kCyclesAfterLoad = 2000;

const std::vector<uint8_t>& goodState() {
    static const std::vector<uint8_t> state = [] {
        installHeadlessSeam();
        theApp.loadRoms();
        theApp.resetMachine();
        return captureMachineState();
    }();
    return state;
}

void fixChecksum(std::vector<uint8_t>& b) {
    const uint32_t crc = stateCrc32(b.data() + kStateHeaderSize, b.size() - kStateHeaderSize);
    for (int i = 0; i < 4; ++i)
        b[28 + i] = uint8_t(crc >> (8 * i));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStdout();
    goodState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t>& good = goodState();
    std::vector<uint8_t> state;
    if (data[0] == kWholeFile) {
        state.assign(data + 1, data + size);
    } else {
        state = good;
        for (size_t i = 1; i + 3 < size; i += 4) {
            const size_t at =
                (size_t(data[i]) | size_t(data[i + 1]) << 8 | size_t(data[i + 2]) << 16) %
                state.size();
            state[at] ^= data[i + 3];
        }
        if (data[0] & 1) fixChecksum(state);
    }
    const std::vector<uint8_t> before = captureMachineState();
    const LoadResult r = restoreMachineState(state.data(), state.size(), "fuzz.ovs");
    if (!r) {
        fuzz::check(captureMachineState() == before, "a refused state changes nothing");
        fuzz::check(r.reason().rfind("fuzz.ovs: ", 0) == 0, "the reason names the file");
        return 0;
    }
    for (uint32_t i = 0; i < kCyclesAfterLoad; ++i)
        theApp.clockStep();
    fuzz::check(restoreMachineState(good.data(), good.size(), "good.ovs").ok(),
                "the good state loads again");
    return 0;
}
