// Writes the seed corpora of the fuzz targets: a few well-formed files of
// each kind and the edge cases around their size and address rules.
//   orvanel_fuzz_seeds <folder>   makes <folder>/program, d64, keys and state
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Binary mode matters: text mode could translate bytes such as 0x0A on some hosts. An existing
// seed of the same name is overwritten, so a rerun refreshes the corpus.
void put(const fs::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Low byte first. There is no bounds check: b must already hold at least at + 2 bytes.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// ---- program files: the first byte picks the type (0 PRG, 1 P00, 2 T64) ----

Bytes prg(uint16_t address, size_t length) {
    // length counts the bytes after the two-byte load address, so prg(0x1000, 0) is still a
    // two-byte file.
    Bytes b{uint8_t(address), uint8_t(address >> 8)};
    for (size_t i = 0; i < length; ++i)
        b.push_back(uint8_t(i * 7 + 3));
    return b;
}

// The program target takes the type from this byte modulo 4 and capital file names from bit 2: 4
// is a PRG and 6 a T64, both with capital extensions.
Bytes typed(uint8_t kind, const Bytes& file) {
    Bytes b{kind};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// size must be at least 76, as the last header field written ends at offset 75. A size at or below
// dataPos leaves no data bytes.
Bytes t64(uint16_t start, uint16_t end, uint32_t dataPos, size_t size) {
    Bytes b(size, 0x20);
    const char* magic = "C64S tape image file";
    for (size_t i = 0; magic[i] && i < size; ++i)
        b[i] = uint8_t(magic[i]);
    put16(b, 66, start);
    put16(b, 68, end);
    put16(b, 72, uint16_t(dataPos));
    put16(b, 74, uint16_t(dataPos >> 16));
    for (size_t i = dataPos; i < size; ++i)
        b[i] = uint8_t(i);
    return b;
}

void programSeeds(const fs::path& dir) {
    put(dir / "basic.prg", typed(0, prg(0x0801, 200)));
    put(dir / "tool.prg", typed(4, prg(0xC000, 512)));
    // Only 15 of the 64 bytes fit: the target expects 0xFFFF - 0xFFF0 = 15, so that $FFFF stays
    // untouched.
    put(dir / "past-top.prg", typed(0, prg(0xFFF0, 64)));
    put(dir / "address-only.prg", typed(0, prg(0x1000, 0)));
    Bytes p00(26, 'h');
    const Bytes body = prg(0x0801, 100);
    p00.insert(p00.end(), body.begin(), body.end());
    put(dir / "basic.p00", typed(1, p00));
    // Here the address range sets the count: 0x0A00 - 0x0801 = 511 bytes, one fewer than the 512
    // in the file.
    put(dir / "tape.t64", typed(2, t64(0x0801, 0x0A00, 0x400, 0x600)));
    // The reverse case: the addresses ask for 4096 bytes, but only 0x300 - 0x100 = 512 follow.
    put(dir / "short.t64", typed(6, t64(0xC000, 0xD000, 0x100, 0x300)));
    // An end below the start must be refused, as must the unknown type of the next seed.
    put(dir / "backwards.t64", typed(2, t64(0x2000, 0x1000, 0x100, 0x200)));
    put(dir / "other.bak", typed(3, prg(0x0801, 16)));
}

// ---- disk images: control bytes (track, sector, buffer, flags), then the image ----

constexpr uint8_t kReadOnly = 0x01, kFormat = 0x02;

// A freshly formatted disk: BAM and directory on track 18, ID "AB".
Bytes d64(size_t blocks, bool withHeader, bool errorBytes) {
    // blocks must reach past the first directory block, at index 358. The callers' 683, 768 and
    // 802 blocks make 35, 40 and 42 tracks.
    Bytes img(blocks * 256, 0x01);
    for (size_t b = 0; b < blocks; ++b)
        img[b * 256] = 0x4B;
    // Tracks 1 to 17 hold 21 sectors each, so track 18 begins at block 17 * 21 = 357.
    const size_t bam = 357 * 256;
    for (size_t i = 0; i < 256; ++i)
        img[bam + i] = 0;
    img[bam + 0] = 18;
    img[bam + 1] = 1;
    img[bam + 2] = 0x41;
    for (size_t i = 0x90; i < 0xA0; ++i)
        img[bam + i] = 0xA0;
    img[bam + 0xA2] = 'A';
    img[bam + 0xA3] = 'B';
    img[bam + 0xA5] = '2';
    img[bam + 0xA6] = 'A';
    // Next track 0 ends the directory chain in this block, 18/1.
    img[bam + 256] = 0;
    img[bam + 257] = 0xFF;
    // One byte per block goes behind the data: 683 blocks give 174848 + 683 = 175531 bytes.
    if (errorBytes) img.resize(img.size() + blocks, 0x01);
    // The 64 header bytes go in last, because the offsets above count from the first block.
    if (withHeader) {
        Bytes h(64, 0);
        h[0] = 0x43, h[1] = 0x15, h[2] = 0x41, h[3] = 0x64;
        img.insert(img.begin(), h.begin(), h.end());
    }
    return img;
}

Bytes controlled(uint8_t track, uint8_t sector, uint16_t buffer, uint8_t flags, const Bytes& img) {
    // buffer is packed as 12 bits, with flags in the low four bits of the last byte: 0x0701 with
    // no flags becomes 0x70, 0x10. Higher buffer bits would be lost, and flags above 0x0F would
    // run into the buffer's low digit.
    Bytes b{track, sector, uint8_t(buffer >> 4), uint8_t((buffer & 0x0F) << 4 | flags)};
    b.insert(b.end(), img.begin(), img.end());
    return b;
}

// A G64 of a few recorded tracks (and a half-track) of $55 gaps with
// syncs, records of 7 928 bytes.
Bytes g64(bool malformed) {
    const size_t entries = 84, maxBytes = 7928;
    // Twelve header bytes, then two tables of 84 four-byte entries, offsets and speeds, put the
    // first track record at 684. Entries left at 0 have no record.
    Bytes img(12 + 8 * entries, 0);
    const char* signature = "GCR-1541";
    std::copy(signature, signature + 8, img.begin());
    img[9] = uint8_t(entries);
    img[10] = uint8_t(maxBytes);
    img[11] = uint8_t(maxBytes >> 8);
    // Two entries make one track, so 0, 1 and 34 are tracks 1, 1.5 and 18.
    for (size_t index : {size_t(0), size_t(1), size_t(34)}) {
        const size_t offset = img.size(), length = index == 34 ? 7142 : 7692;
        for (size_t i = 0; i < 4; ++i)
            img[12 + 4 * index + i] = uint8_t(offset >> (8 * i));
        img[12 + 4 * entries + 4 * index] = index == 34 ? 2 : 3;
        img.push_back(uint8_t(length));
        img.push_back(uint8_t(length >> 8));
        // Five $FF bytes in every 400 give a sync of 40 one bits.
        for (size_t i = 0; i < length; ++i)
            img.push_back(i % 400 < 5 ? 0xFF : 0x55);
        // Padding gives each record the same 7930 bytes, while its length field still counts only
        // the recorded ones.
        img.resize(offset + 2 + maxBytes, 0);
    }
    // This is the high byte of the first length: 7692 (0x1E0C) becomes 0xFF0C = 65292, beyond both
    // the record and the whole image.
    if (malformed) img[12 + 8 * entries + 1] = 0xFF; // the first track too long
    return img;
}

void diskSeeds(const fs::path& dir) {
    put(dir / "g64", controlled(1, 0, 0x0300, 0, g64(false)));
    put(dir / "g64-half-track", controlled(1, 1, 0x0300, 0, g64(false)));
    put(dir / "g64-read-only", controlled(18, 0, 0x0300, kReadOnly, g64(false)));
    put(dir / "g64-too-long", controlled(1, 0, 0x0300, 0, g64(true)));
    put(dir / "35-tracks", controlled(18, 1, 0x0300, 0, d64(683, false, false)));
    put(dir / "35-tracks-format", controlled(1, 0, 0x0400, kFormat, d64(683, false, false)));
    put(dir / "35-read-only",
        controlled(17, 20, 0x0500, kReadOnly | kFormat, d64(683, false, false)));
    put(dir / "35-error-bytes", controlled(35, 16, 0x0700, 0, d64(683, false, true)));
    put(dir / "40-header", controlled(40, 16, 0x0600, kFormat, d64(768, true, false)));
    put(dir / "42-error-bytes", controlled(42, 3, 0x0701, 0, d64(802, false, true)));
    Bytes shortImage = d64(683, false, false);
    // 174847 bytes are no longer a whole number of blocks.
    shortImage.pop_back();
    put(dir / "one-byte-short", controlled(1, 0, 0x0300, 0, shortImage));
}

// ---- key messages: (message | high key bit, a, b) triples ----

enum : uint8_t { KeyDown, KeyUp, Character, ChoosePort, RightShift, JoystickPoll, MatrixScan };

void keySeeds(const fs::path& dir) {
    Bytes text;
    const char* line = "LOAD\"*\",8,1\r";
    for (int i = 0; line[i]; ++i) {
        // Each character gets its own scan code, 0x10 to 0x1B, because the release of a typed
        // character is matched by scan code; its key code here is just 0.
        const uint8_t scan = uint8_t(0x10 + i);
        const uint8_t c = uint8_t(line[i]);
        if (c >= 'A' && c <= 'Z') {
            text.insert(text.end(), {KeyDown, c, scan, KeyUp, c, scan});
        } else {
            text.insert(text.end(), {Character, c, scan, KeyUp, 0, scan});
        }
        text.insert(text.end(), {MatrixScan, 0xFE, 0});
    }
    put(dir / "typing", text);
    // Both Shift keys share key code 16 and differ by scan code. The '*' is released under key
    // code 0x38, so only scan code 0x09 links the two messages. The last character stays down for
    // the target's final release sweep.
    put(dir / "shifts",
        Bytes{KeyDown,   16,  0x2A, RightShift, 1,    0,    KeyDown,   16,  0x36, KeyDown, 39, 0x4D,
              KeyUp,     39,  0x4D, RightShift, 0,    0,    KeyUp,     16,  0x36, KeyUp,   16, 0x2A,
              Character, '*', 0x09, KeyUp,      0x38, 0x09, Character, 163, 0x2B});
    // Key 102 stays down while the port goes from 2 to none to 1. In the last message, bit 7 adds
    // 256 to the key code: 0x2D becomes 0x12D.
    put(dir / "keypad",
        Bytes{ChoosePort,     2,    0,   KeyDown, 104, 0x48, KeyDown,      102, 0x4D,
              JoystickPoll,   0,    1,   KeyUp,   104, 0x48, JoystickPoll, 255, 255,
              ChoosePort,     0,    0,   KeyDown, 96,  0x52, KeyUp,        96,  0x52,
              ChoosePort,     1,    0,   KeyDown, 96,  0x52, KeyDown,      123, 0x58,
              KeyDown | 0x80, 0x2D, 0x11});
}
// ---- save states: byte 0 = 0 for a whole file, else XOR pairs on a good
// state (odd: with its checksum made right again) ----

void stateSeeds(const fs::path& dir) {
    const char signature[16] = {'O', 'R', 'V', 'A', 'N', 'E', 'L', ' ',
                                'S', 'T', 'A', 'T', 'E', 0x1A, 0, 0};
    Bytes whole{0};
    whole.insert(whole.end(), signature, signature + 16);
    // The last four of these 16 bytes are the checksum field at offset 28; no data follows the
    // header.
    whole.insert(whole.end(), {1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put(dir / "header-only", whole);
    // Each change is a three-byte offset, low byte first, and an XOR value. Selector 2 is even, so
    // the checksum is left stale; the two seeds below have it recomputed.
    put(dir / "one-flip", Bytes{2, 40, 0, 0, 0x01});
    put(dir / "one-flip-fixed", Bytes{1, 40, 0, 0, 0x01});
    // The second change lands at offset 200 + 1 * 256 = 456.
    put(dir / "tag-flip-fixed", Bytes{3, 32, 0, 0, 0x20, 200, 1, 0, 0x80});
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // The folders must exist before the seeds are written, since opening a file for output creates
    // no directories. Existing folders are accepted.
    for (const char* name : {"program", "d64", "keys", "state"})
        fs::create_directories(root / name);
    programSeeds(root / "program");
    diskSeeds(root / "d64");
    keySeeds(root / "keys");
    stateSeeds(root / "state");
    return 0;
}
