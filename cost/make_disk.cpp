// Writes the disk of the cost measurement's LOAD workload: a 35-track D64
// with one 120-block PRG file "COST" laid out as the drive's DOS writes
// files (sectors ten apart on a track, so the head reads one per interleave
// step), its directory entry and a BAM that marks those blocks used.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int kTracks = 35;
constexpr int kBlocks = 120;
constexpr int kInterleave = 10;
constexpr int kDirectoryTrack = 18;
constexpr uint8_t kPad = 0xA0; // shifted space: the padding of names
constexpr uint8_t kTypeClosedPrg = 0x82;
constexpr uint16_t kLoadAddress = 0x0801;

int sectorsOn(int track) {
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

size_t offsetOf(int track, int sector) {
    size_t blocks = 0;
    for (int t = 1; t < track; ++t)
        blocks += size_t(sectorsOn(t));
    return (blocks + size_t(sector)) * 256;
}

void putName(uint8_t* at, const char* name) {
    std::memset(at, kPad, 16);
    std::memcpy(at, name, std::strlen(name));
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.d64\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> image(offsetOf(kTracks + 1, 0), 0);
    std::array<std::array<bool, 21>, kTracks + 1> used{};

    // The file's chain: tracks 1, 2, ... from sector 0, ten sectors apart.
    std::vector<std::pair<int, int>> chain;
    for (int track = 1; int(chain.size()) < kBlocks; ++track) {
        const int count = sectorsOn(track);
        int sector = 0;
        for (int n = 0; n < count && int(chain.size()) < kBlocks; ++n) {
            while (used[track][sector])
                sector = (sector + 1) % count;
            used[track][sector] = true;
            chain.emplace_back(track, sector);
            sector = (sector + kInterleave) % count;
        }
    }
    uint32_t pattern = 1;
    for (size_t i = 0; i < chain.size(); ++i) {
        uint8_t* block = &image[offsetOf(chain[i].first, chain[i].second)];
        const bool last = i + 1 == chain.size();
        block[0] = last ? 0 : uint8_t(chain[i + 1].first);
        block[1] = last ? 0xFF : uint8_t(chain[i + 1].second);
        for (int b = 2; b < 256; ++b) {
            pattern = pattern * 1103515245u + 12345u; // data the drive has to move
            block[b] = uint8_t(pattern >> 16);
        }
        if (i == 0) {
            block[2] = uint8_t(kLoadAddress & 0xFF);
            block[3] = uint8_t(kLoadAddress >> 8);
        }
    }

    uint8_t* bam = &image[offsetOf(kDirectoryTrack, 0)];
    bam[0] = kDirectoryTrack;
    bam[1] = 1;
    bam[2] = 'A';
    used[kDirectoryTrack][0] = used[kDirectoryTrack][1] = true;
    for (int track = 1; track <= kTracks; ++track) {
        uint8_t* entry = bam + 4 * track;
        for (int sector = 0; sector < sectorsOn(track); ++sector) {
            if (used[track][sector]) continue;
            ++entry[0];
            entry[1 + sector / 8] |= uint8_t(1 << (sector % 8));
        }
    }
    putName(bam + 0x90, "COST DISK");
    bam[0xA0] = bam[0xA1] = kPad;
    bam[0xA2] = 'C';
    bam[0xA3] = 'D';
    bam[0xA4] = kPad;
    bam[0xA5] = '2';
    bam[0xA6] = 'A';
    std::memset(bam + 0xA7, kPad, 4);

    uint8_t* directory = &image[offsetOf(kDirectoryTrack, 1)];
    directory[0] = 0;
    directory[1] = 0xFF;
    directory[2] = kTypeClosedPrg;
    directory[3] = uint8_t(chain[0].first);
    directory[4] = uint8_t(chain[0].second);
    putName(directory + 5, "COST");
    directory[30] = uint8_t(kBlocks & 0xFF);
    directory[31] = uint8_t(kBlocks >> 8);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
