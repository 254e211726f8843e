/*
 * Turns the machine into one block of bytes and back. Saving, checking and loading walk the same
 * visitor, so the archive's mode decides whether bytes are appended, only judged or stored. A
 * restore tests the header, runs a check pass, captures the present machine as a way back and only
 * then runs the load pass. The first failure stays in the archive and stops later reads, so
 * callers test for it once after the walk.
 */
#include "core/savestate.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
// States hold the whole disk surface; anything past this is not one of ours.
constexpr uint64_t kMaxPayload = 64u << 20;

// One entry per byte value: eight shifts of the reflected CRC-32, with the polynomial mixed in
// whenever a 1 falls out. For n = 128 seven shifts leave 1, and the eighth gives 0xEDB88320.
std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Low byte first whatever the host's order: the value 8 in four bytes is 08 00 00 00.
void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
// Starts at the highest byte so that each shift makes room for the next lower one. There is no
// bounds check here; callers make sure the bytes exist.
uint64_t getLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

uint32_t stateCrc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = makeCrcTable();
    // Starting from all ones makes leading zero bytes count towards the checksum.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- the archive ----

void StateArchive::fail(const char* why) {
    // Only the first reason is kept, because later failures merely follow from it. Inside a
    // section its tag is appended, as the name is cleared when the section ends.
    if (!failed()) error = std::string(why) + (section[0] ? std::string(" in ") + section : "");
}

void StateArchive::raw(void* data, size_t size) {
    if (saving()) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        output->insert(output->end(), p, p + size);
        return;
    }
    if (failed()) return;
    // position never passes inputSize, so this subtraction cannot wrap, whereas position + size
    // could overflow for a huge size.
    if (inputSize - position < size) {
        fail("truncated");
        return;
    }
    std::memcpy(data, input + position, size);
    position += size;
}

void StateArchive::skip(size_t size) {
    if (failed()) return;
    if (inputSize - position < size) {
        fail("truncated");
        return;
    }
    position += size;
}

// sectionStart has two meanings: when saving, the offset of the length field; when reading, the
// position where the section must end. There is one such field, so sections cannot be nested.
void StateArchive::beginSection(const char (&tag)[5]) {
    std::memcpy(section, tag, 5);
    if (saving()) {
        output->insert(output->end(), tag, tag + 4);
        sectionStart = output->size();
        putLe(*output, 0, 4); // the length, filled in by endSection
        return;
    }
    if (failed()) return;
    // Eight bytes are the tag and its length, both needed before either is read.
    if (inputSize - position < 8 || std::memcmp(input + position, tag, 4) != 0) {
        fail("a missing section");
        return;
    }
    const uint64_t length = getLe(input + position + 4, 4);
    position += 8;
    if (length > inputSize - position) {
        fail("truncated");
        return;
    }
    sectionStart = position + size_t(length); // where the section must end
}

void StateArchive::endSection() {
    if (saving()) {
        // The four length bytes are not counted. For a first section with 12 bytes of fields,
        // sectionStart is 4 and the output holds 20 bytes: 20 - 4 - 4 = 12.
        const uint64_t length = output->size() - sectionStart - 4;
        for (int i = 0; i < 4; ++i)
            (*output)[sectionStart + i] = uint8_t(length >> (8 * i));
    } else if (!failed() && position != sectionStart) {
        fail("a section of the wrong length");
    }
    section[0] = '\0';
}

// A 32-bit length, then the bytes. When checking, the length is read into the local variable and
// the vector stays as it was; a failure returns 0.
size_t StateArchive::blob(std::vector<uint8_t>& bytes, size_t maxSize) {
    uint32_t size = uint32_t(bytes.size());
    raw(&size, sizeof size);
    if (saving()) {
        output->insert(output->end(), bytes.begin(), bytes.end());
        return size;
    }
    if (failed()) return 0;
    if (size > maxSize || inputSize - position < size) {
        fail(size > maxSize ? "a block too large" : "truncated");
        return 0;
    }
    if (loading()) bytes.assign(input + position, input + position + size);
    position += size;
    return size;
}

void StateArchive::text(std::string& s, size_t maxSize) {
    // Works on a copy, so the string changes only after a load that succeeded.
    std::vector<uint8_t> bytes(s.begin(), s.end());
    blob(bytes, maxSize);
    if (loading() && !failed()) s.assign(bytes.begin(), bytes.end());
}

// ---- whole states ----

std::vector<uint8_t> captureMachineState() {
    std::vector<uint8_t> payload;
    payload.reserve(1u << 20);
    StateArchive archive(payload);
    beforeMachineStateSaved();
    visitMachineState(archive);

    // Header offsets, which restoreMachineState reads back by number: signature 0, version 16,
    // length 20, CRC 28, payload 32.
    std::vector<uint8_t> file(kStateSignature, kStateSignature + sizeof kStateSignature);
    putLe(file, kStateFormatVersion, 4);
    putLe(file, payload.size(), 8);
    putLe(file, stateCrc32(payload.data(), payload.size()), 4);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

LoadResult restoreMachineState(const uint8_t* data, size_t size, const std::string& name) {
    // The size is tested first because the reads below reach up to byte 31 unchecked, and because
    // it keeps the later size - kStateHeaderSize from wrapping.
    if (size < kStateHeaderSize || std::memcmp(data, kStateSignature, sizeof kStateSignature))
        return LoadResult::refused(name, "not an Orvanel save state");
    const uint32_t version = uint32_t(getLe(data + 16, 4));
    if (version != kStateFormatVersion)
        return LoadResult::refused(
            name, "a save state of format version " + std::to_string(version) +
                      "; this program reads version " + std::to_string(kStateFormatVersion));
    const uint64_t length = getLe(data + 20, 8);
    if (length > kMaxPayload || length != size - kStateHeaderSize)
        return LoadResult::refused(name, "damaged save state (its length does not match)");
    const uint8_t* payload = data + kStateHeaderSize;
    if (uint32_t(getLe(data + 28, 4)) != stateCrc32(payload, size_t(length)))
        return LoadResult::refused(name, "damaged save state (checksum mismatch)");
    // Every field and range first, with nothing stored.
    StateArchive check(StateArchive::Mode::check, payload, size_t(length));
    visitMachineState(check);
    if (!check.failed() && !check.atEnd()) check.fail("bytes after the last section");
    if (check.failed())
        return LoadResult::refused(name, "save state refused (" + check.failure() + ")");
    // A field a chip can judge only while storing it may still refuse the
    // state half-way: the machine then goes back to what it was.
    const std::vector<uint8_t> before = captureMachineState();
    StateArchive load(StateArchive::Mode::load, payload, size_t(length));
    visitMachineState(load);
    if (load.failed()) {
        // The captured bytes carry a header as well, so the undo pass starts behind it.
        StateArchive undo(StateArchive::Mode::load, before.data() + kStateHeaderSize,
                          before.size() - kStateHeaderSize);
        visitMachineState(undo);
        // Needed after the undo too, since the chips' derived values must match the fields just
        // put back.
        afterMachineStateLoaded();
        return LoadResult::refused(name, "save state refused (" + load.failure() + ")");
    }
    afterMachineStateLoaded();
    return {};
}

LoadResult saveMachineState(const std::string& path) {
    const std::vector<uint8_t> bytes = captureMachineState();
    // Written beside the target and renamed over it: a failed write never
    // leaves half a state where a good one was.
    const std::string temp = path + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open also ends up here, as the stream keeps its error through write and flush.
        // Flushing now brings a write error to light before the old file is replaced.
        if (!file.flush()) {
            std::remove(temp.c_str());
            return LoadResult::refused(path, "cannot be written");
        }
    }
    // The block above has closed the stream by now; Windows would not rename a file still open for
    // writing.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(path.c_str()); // Windows does not rename over a file
        if (std::rename(temp.c_str(), path.c_str()) != 0) {
            std::remove(temp.c_str());
            return LoadResult::refused(path, "cannot be written");
        }
    }
    return {};
}

LoadResult loadMachineState(const std::string& path) {
    if (LoadResult facts = checkFileToRead(path); !facts) return facts;
    std::ifstream file(path, std::ios::binary);
    if (!file) return openFailure(path);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure. The upper limit is tested before the buffer is allocated, so a
    // huge file costs no memory.
    if (size < 0 || uint64_t(size) > kMaxPayload + kStateHeaderSize)
        return LoadResult::refused(path, "not an Orvanel save state");
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!file) return LoadResult::refused(path, "cannot be read");
    return restoreMachineState(bytes.data(), bytes.size(), path);
}
