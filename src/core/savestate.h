// Machine states: every chip, both CPUs, the memories, the drive with its
// disk, and the options that change what the machine does, taken between
// two machine cycles while the emulation thread is stopped.
//
// File (.ovs): a 16-byte signature, the format version, the payload's
// length and CRC-32, then the payload: sections, each a four-letter tag and
// its length, holding the chips' fields in a fixed order. A state is
// checked whole (signature, version, checksum, every section and every
// value's range) before anything of the running machine is touched, so a
// refused state leaves the machine as it was.
#pragma once
#include "core/loadresult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Bump when the payload's layout changes; a state of another version is
// refused with the reason.
constexpr uint32_t kStateFormatVersion = 8;
inline constexpr char kStateSignature[16] = {'O', 'R', 'V', 'A', 'N', 'E',  'L', ' ',
                                             'S', 'T', 'A', 'T', 'E', 0x1A, 0,   0};
constexpr size_t kStateHeaderSize = 16 + 4 + 8 + 4;

// One pass over the machine's fields: writing them out, checking a state's
// bytes without storing anything, or storing them into the machine.
class StateArchive {
  public:
    enum class Mode : uint8_t { save, check, load };

    explicit StateArchive(std::vector<uint8_t>& out) : mode(Mode::save), output(&out) {}
    StateArchive(Mode m, const uint8_t* data, size_t size)
        : mode(m), input(data), inputSize(size) {}

    bool saving() const { return mode == Mode::save; }
    bool loading() const { return mode == Mode::load; }
    bool failed() const { return !error.empty(); }
    const std::string& failure() const { return error; }
    bool atEnd() const { return position == inputSize; }

    // A section: its tag, then its length once its fields are done.
    void beginSection(const char (&tag)[5]);
    void endSection();

    // A plain value (integer, bool, enum) or an array of them.
    template <class T> void operator()(T& value) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
        if constexpr (std::is_array_v<T>) {
            for (auto& element : value)
                (*this)(element);
        } else if constexpr (std::is_same_v<T, bool>) {
            // Stored as a byte; anything but 0 or 1 is no bool.
            uint8_t byte = value ? 1 : 0;
            bounded(byte, uint8_t(1));
            if (loading() && !failed()) value = byte != 0;
        } else if (mode == Mode::check) {
            T copy; // checked, never stored
            raw(&copy, sizeof copy);
        } else {
            raw(&value, sizeof value);
        }
    }
    // A copy the caller looks at (a checksum, a length): read in every
    // mode, so a check can refuse the state before anything is stored.
    template <class T> void local(T& value) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
        raw(&value, sizeof value);
    }
    // A value that indexes a table or counts within a fixed range: on
    // load, anything above `max` refuses the state.
    template <class T> void bounded(T& value, T max) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        T v = value;
        raw(&v, sizeof v);
        if (!saving() && !failed() && v > max) fail("a value out of range");
        if (loading() && !failed()) value = v;
    }
    // Bytes of a length that belongs to the state (a disk surface, a path);
    // at most `maxSize` on load.
    // Returns the blob's length (also when checking).
    size_t blob(std::vector<uint8_t>& bytes, size_t maxSize);
    void text(std::string& s, size_t maxSize);
    // A block of memory of fixed size.
    void block(void* data, size_t size) {
        if (mode == Mode::check)
            skip(size);
        else
            raw(data, size);
    }

    void fail(const char* why);

  private:
    // Copies into `data` when checking too: only ever a caller's own copy
    // then, never a field of the machine.
    void raw(void* data, size_t size);
    void skip(size_t size);
    Mode mode;
    std::vector<uint8_t>* output = nullptr;
    const uint8_t* input = nullptr;
    size_t inputSize = 0;
    size_t position = 0;
    size_t sectionStart = 0;
    char section[5] = {};
    std::string error;
};

uint32_t stateCrc32(const uint8_t* data, size_t size);

// The fields of every chip, in the file's order (statefields.cpp); after a
// load the chips rebuild what they derive from them.
void visitMachineState(StateArchive& archive);
void beforeMachineStateSaved();
void afterMachineStateLoaded();

// The whole file's bytes for the machine as it is now.
std::vector<uint8_t> captureMachineState();
// Checks a state's bytes whole, then puts them into the machine; `name`
// names the file in the reason. The emulation thread must be stopped.
LoadResult restoreMachineState(const uint8_t* data, size_t size, const std::string& name);

constexpr const char* kSaveFailedText = "Failed to save state";
LoadResult saveMachineState(const std::string& path);
LoadResult loadMachineState(const std::string& path);
