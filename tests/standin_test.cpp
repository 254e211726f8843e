// The built-in stand-in ROM images: installed only for missing files, their
// contents, and the machine booting into the stand-in's screen.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/romfiles.h"
#include "core/standin.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "headless/runner.h"
#include "host/hostclock.h"
#include "sound/sid.h"
#include "test_support.h"
#include "video/vic.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// A private empty directory as the ROM directory, so that no real ROM file
// is ever picked up.
struct RomDir : testsupport::TempDir {
    // The base class has already created the directory when its path becomes the ROM directory. On
    // the way out the setting, which is shared by the whole process, goes back to "." before the
    // base destructor deletes the directory.
    RomDir() : TempDir("standin") { setRomDirectory(path.string()); }
    ~RomDir() { setRomDirectory("."); }
};

// Low byte first, as the 6502 stores addresses: the bytes $FF $EB give $EBFF. The caller keeps
// offset + 1 inside the image.
uint16_t word(const uint8_t* image, size_t offset) {
    return uint16_t(image[offset] | image[offset + 1] << 8);
}

// The text as the upper-case character set shows it: capitals at 0-31.
std::vector<uint8_t> screenCodes(const std::string& text) {
    std::vector<uint8_t> codes;
    // 'T' is $54 and becomes $14, while blanks, digits and quotes lie below '@' and stay as they
    // are. The text has to be in capitals: 'a' would come out as $21, the code of '!'.
    for (char c : text)
        codes.push_back(uint8_t(c >= '@' ? c - '@' : c));
    return codes;
}

bool contains(const uint8_t* image, size_t size, const std::vector<uint8_t>& bytes) {
    return std::search(image, image + size, bytes.begin(), bytes.end()) != image + size;
}

std::string namesSlot(const uint8_t* image, size_t offset) {
    // The length is capped at the slot size, so a slot that lacks its ending zero gives a wrong
    // string instead of a read into the bytes behind it.
    return std::string(reinterpret_cast<const char*>(image + offset),
                       strnlen(reinterpret_cast<const char*>(image + offset), kNamesSlotSize));
}

const uint8_t* glyph(int set, int code) {
    // A set is 256 glyphs of 8 rows, 2048 bytes. Code $41 of set 1 therefore starts at 2048 + 65 *
    // 8 = 2568.
    return standInCharGenerator() + set * 2048 + code * 8;
}

bool blank(const uint8_t* g) {
    return std::all_of(g, g + 8, [](uint8_t row) { return row == 0; });
}
} // namespace

TEST(StandInRoms, OnlyImagesWhoseFileIsMissingAreReplaced) {
    RomDir dir;
    dir.write("Basic.rom", kBasicSize, 0x66);
    dir.write("c1541.rom", kDriveRomSize, 0x55); // another case is the same file
    theApp.loadRoms();

    // The names come in a fixed order, the KERNAL first, and without the two files that were
    // written above.
    EXPECT_EQ(replacedRomNames(), (std::vector<std::string>{"Kernal.rom", "Char.rom"}));
    for (uint32_t i = 0; i < kBasicSize; ++i)
        ASSERT_EQ(basicRom[i], 0x66) << i; // no names written into a file's image
    EXPECT_EQ(driveRom[0x0000], 0x55);
    EXPECT_EQ(driveRom[0x3FFC], 0x55);
    EXPECT_EQ(driveRom[0x2C9B], 0xF2); // the patches still apply

    const StandInImage kernal = standInImage("Kernal.rom");
    ASSERT_EQ(kernal.size, kKernalSize);
    // Loading writes the names and the folder into slots of kernalRom, so that copy differs from
    // the pristine image there. The byte comparison starts behind the folder slot.
    constexpr size_t kSlotsEnd = kKernalFolderOffset + kNamesSlotSize;
    EXPECT_EQ(
        0, std::memcmp(kernalRom + kSlotsEnd, kernal.bytes + kSlotsEnd, kKernalSize - kSlotsEnd));
    EXPECT_EQ(namesSlot(kernalRom, kKernalNamesOffset), "KERNAL.ROM CHAR.ROM");
    EXPECT_EQ(namesSlot(kernalRom, kKernalFolderOffset), romFolderSlotText(dir.path.string()));
    EXPECT_EQ(0, std::memcmp(charRom, standInCharGenerator(), kCharSize));
}

TEST(StandInRoms, EveryMissingImageGetsItsStandInWithTheListOfNames) {
    RomDir dir;
    theApp.loadRoms();
    const std::string all = "KERNAL.ROM CHAR.ROM BASIC.ROM C1541.ROM";
    EXPECT_EQ(namesSlot(kernalRom, kKernalNamesOffset), all);
    EXPECT_EQ(namesSlot(basicRom, kBasicNamesOffset), all);
    const StandInImage drive = standInImage("C1541.rom");
    ASSERT_EQ(drive.size, kDriveRomSize);
    EXPECT_EQ(0, std::memcmp(driveRom, drive.bytes, 0x2AE4)); // up to the first patch
    // An unknown name gives a null image, so a caller has to check the pointer before using it.
    EXPECT_EQ(standInImage("Other.rom").bytes, nullptr);
}

TEST(StandInRoms, NamesListKeepsItsEndingZeroAndLeavesOutWhatDoesNotFit) {
    const struct {
        std::vector<std::string> names;
        std::string slot;
    } cases[] = {
        {{}, ""},
        {{"Char.rom"}, "CHAR.ROM"},
        {{"Kernal.rom", "Char.rom", "Basic.rom", "C1541.rom"},
         "KERNAL.ROM CHAR.ROM BASIC.ROM C1541.ROM"},
        {{"Kernal.rom", "Char.rom", "Basic.rom", "C1541.rom", "X.rom"},
         "KERNAL.ROM CHAR.ROM BASIC.ROM C1541.ROM"},
        {{std::string(45, 'a'), "b"}, "B"},
    };
    // The slot has 40 bytes, 39 for text. The four ROM names with their blanks take 10 + 1 + 8 + 1
    // + 9 + 1 + 9 = 39 and just fit; a fifth is dropped. A name that is too long is skipped
    // without ending the list, so "b" still gets in after 45 letters.
    for (const auto& c : cases) {
        // The slot covers bytes 8 to 47 of the 64. The $EE at 7 and 48 must survive, which shows
        // that nothing is written on either side of it.
        std::vector<uint8_t> image(64, 0xEE);
        writeMissingRomNames(image.data(), 8, c.names);
        EXPECT_EQ(namesSlot(image.data(), 8), c.slot);
        EXPECT_EQ(image[8 + kNamesSlotSize - 1], 0);
        EXPECT_EQ(image[7], 0xEE);
        EXPECT_EQ(image[8 + kNamesSlotSize], 0xEE);
    }
}

TEST(StandInRoms, VectorsLeadIntoTheirOwnImage) {
    const StandInImage kernal = standInImage("Kernal.rom");
    const StandInImage basic = standInImage("Basic.rom");
    const StandInImage drive = standInImage("C1541.rom");
    ASSERT_EQ(basic.size, kBasicSize);
    ASSERT_EQ(drive.size, kDriveRomSize);
    // These are the NMI, reset and IRQ vectors at $FFFA to $FFFE, seen as offsets into an image
    // that starts at $E000. A target needs only a lower bound: the highest 16-bit address, $FFFF,
    // is the image's last byte. The assertion must come before the indexing, or the offset could
    // fall below zero.
    for (size_t vector : {0x1FFA, 0x1FFC, 0x1FFE}) {
        const uint16_t target = word(kernal.bytes, vector);
        ASSERT_GE(target, 0xE000 + kNamesSlotSize) << vector;
        EXPECT_NE(kernal.bytes[target - 0xE000], 0x00) << vector; // no BRK
    }
    for (size_t vector : {0x3FFA, 0x3FFC, 0x3FFE}) {
        const uint16_t target = word(drive.bytes, vector);
        ASSERT_GE(target, 0xC000) << vector;
        EXPECT_NE(drive.bytes[target - 0xC000], 0x00) << vector;
    }
    // BASIC lies at $A000 to $BFFF, so here a target could also point past the image and needs the
    // upper bound too. The lower bound keeps it behind the names slot, which holds text and no
    // code.
    for (size_t vector : {0x0000, 0x0002}) { // cold and warm start
        const uint16_t target = word(basic.bytes, vector);
        ASSERT_GE(target, 0xA000 + kBasicNamesOffset + kNamesSlotSize) << vector;
        ASSERT_LT(target, 0xC000) << vector;
    }
    // The idle trap site already holds the trap and continues at $EBFF.
    EXPECT_EQ(drive.bytes[0x2C9B], 0xF2);
    EXPECT_EQ(drive.bytes[0x2C9C], 0x00);
    // Offset $2BFF is $EBFF for the drive, whose ROM starts at $C000. A zero there would be a BRK
    // where the drive is to continue.
    EXPECT_NE(drive.bytes[0x2BFF], 0x00);
}

TEST(StandInRoms, FolderTextIsUpperCaseAndKeepsTheEndOfALongName) {
    // The slash at the end is dropped as well.
    EXPECT_EQ(romFolderSlotText("/home/ann/roms/"), "/HOME/ANN/ROMS");
    // The slot has room for 39 characters, so three dots stand for the cut beginning and the last
    // 36 characters follow. The end of a path tells the user more than its start.
    const std::string tail = romFolderSlotText("/very/long/folder/name/with/many/parts/c64/roms");
    EXPECT_EQ(tail.size(), kNamesSlotSize - 1);
    EXPECT_EQ(tail, "...FOLDER/NAME/WITH/MANY/PARTS/C64/ROMS");
}

TEST(StandInRoms, KernalImageHoldsTheMessage) {
    // The search uses screen codes because the message is stored in that form, not as ASCII.
    const StandInImage kernal = standInImage("Kernal.rom");
    for (const char* text : {"THESE ROM FILES WERE NOT FOUND:", "IN THE FOLDER",
                             "COPY THE ROM IMAGES THERE AS", "OR CHOOSE THE ROM FOLDER IN THE",
                             "\"KERNAL.ROM\", \"BASIC.ROM\"", "\"CHAR.ROM\" AND \"C1541.ROM\""})
        EXPECT_TRUE(contains(kernal.bytes, kernal.size, screenCodes(text))) << text;
}

TEST(StandInCharGenerator, GlyphsSitAtTheScreenCodesAndTheUpperHalvesAreInverse) {
    // In both sets, codes 0 to 127 fill the first 1024 bytes and their inverse glyphs the next
    // 1024. The cast is needed because ~ works on int: ~0 is -1 and would never equal the byte
    // $FF.
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(standInCharGenerator()[set * 2048 + 1024 + i],
                      uint8_t(~standInCharGenerator()[set * 2048 + i]))
                << set << "/" << i;
    EXPECT_TRUE(blank(glyph(0, 0x20)));
    EXPECT_TRUE(blank(glyph(1, 0x20)));
    // Letters, digits and punctuation are drawn and all differ.
    std::vector<std::vector<uint8_t>> seen;
    for (int code = 0; code < 0x40; ++code) {
        if (code == 0x20) continue;
        const uint8_t* g = glyph(0, code);
        EXPECT_FALSE(blank(g)) << code;
        std::vector<uint8_t> rows(g, g + 8);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), rows), 0) << code;
        seen.push_back(rows);
    }
    // The second set has small letters at 1-26 and the capitals at 65-90;
    // digits and punctuation are shared.
    for (int letter = 1; letter <= 26; ++letter) {
        // The capital A is code 1 in the first set and code 65 in the second, with the same eight
        // rows.
        EXPECT_EQ(0, std::memcmp(glyph(1, 0x40 + letter), glyph(0, letter), 8)) << letter;
        EXPECT_NE(0, std::memcmp(glyph(1, letter), glyph(0, letter), 8)) << letter;
        EXPECT_FALSE(blank(glyph(1, letter))) << letter;
    }
    // One comparison covers the 31 glyphs from $21 to $3F, as they lie next to each other.
    EXPECT_EQ(0, std::memcmp(glyph(1, 0x21), glyph(0, 0x21), 0x1F * 8));
}

// ---- the machine booting from the stand-ins ----

class StandInBoot : public ::testing::Test {
  protected:
    // The ROMs have to be in place before the reset, which starts the CPU through the KERNAL's
    // vector. The reset includes a warm-up, so a test begins with a machine that has already
    // booted.
    void SetUp() override {
        setHostClock(&clock);
        theApp.loadRoms();
        theApp.resetMachine();
    }
    // The clock is a member of the fixture, so the host must let go of the pointer before the
    // fixture is destroyed.
    void TearDown() override { setHostClock(nullptr); }

    static void runCycles(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            theApp.clockStep();
    }
    // Stops on the first cycle of the line, or at once if the raster is already there. To sample
    // successive frames a caller has to visit another line in between. The limit of two frames
    // ends the loop if the line never comes.
    static void runToRasterLine(uint16_t line) {
        for (uint32_t i = 0; i < 2 * kCyclesPerFrame && vic.rasterLine != line; ++i)
            theApp.clockStep();
        ASSERT_EQ(vic.rasterLine, line);
    }

    RomDir dir; // before SetUp's load: an empty ROM directory
    VirtualClock clock;
};

TEST_F(StandInBoot, ScreenNamesTheMissingFilesOnTheMachinesOwnSetup) {
    runCycles(kCyclesPerFrame);
    const std::string text = screenText();
    for (const char* line :
         {"THESE ROM FILES WERE NOT FOUND:", "KERNAL.ROM CHAR.ROM BASIC.ROM C1541.ROM",
          "COPY THE ROM IMAGES THERE AS", "\"KERNAL.ROM\", \"BASIC.ROM\",",
          "\"CHAR.ROM\" AND \"C1541.ROM\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The folder they were looked for in, centred on row 10 in white.
    const std::string folder = romFolderSlotText(dir.path.string());
    ASSERT_LT(folder.size(), 40u);
    const size_t column = (40 - folder.size()) / 2;
    std::istringstream lines(text);
    std::string row10;
    // Eleven reads leave the row with index 10 in the string, counted from 0.
    for (int i = 0; i <= 10; ++i)
        std::getline(lines, row10);
    EXPECT_EQ(row10, std::string(column, ' ') + folder) << text;
    EXPECT_EQ(colorRam[10 * 40 + column] & 0x0F, 1);
    // Centred: (40 - 31) / 2 blanks before the 31 characters of row 5.
    std::istringstream rows(text);
    std::string row;
    for (int i = 0; i <= 5; ++i)
        std::getline(rows, row);
    EXPECT_EQ(row, "    THESE ROM FILES WERE NOT FOUND:");
    // Screen at $0400, characters at $1000, light blue on blue.
    EXPECT_EQ(vic.readRegister(0x18), 0x15);
    EXPECT_EQ(vic.readRegister(0x21) & 0x0F, 6);
    EXPECT_EQ(colorRam[5 * 40 + 10] & 0x0F, 14);
    EXPECT_EQ(cpuC64.read(0x0001) & 0x07, 0x07);
    // The bank bits count backwards: 3 selects bank 0, the lowest 16 KB.
    EXPECT_EQ(cpuC64.read(0xDD00) & 0x03, 0x03); // bank 0
}

TEST_F(StandInBoot, RasterInterruptCyclesTheBorderBandAndMovesTheSprite) {
    std::vector<uint8_t> bandColors;
    std::vector<uint16_t> spriteX;
    for (int frame = 0; frame < 20; ++frame) {
        runToRasterLine(100);
        EXPECT_EQ(vic.borderColor, 14) << frame; // light blue above the band
        runToRasterLine(220);
        bandColors.push_back(vic.borderColor);
        spriteX.push_back(vic.sprites[0].xPos);
    }
    EXPECT_EQ(std::count(bandColors.begin(), bandColors.end(), 14), 0);
    EXPECT_GE(std::set<uint8_t>(bandColors.begin(), bandColors.end()).size(), 2u);
    for (size_t i = 1; i < spriteX.size(); ++i)
        EXPECT_NE(spriteX[i], spriteX[i - 1]) << i;
    EXPECT_TRUE(vic.sprites[0].enabled);
}

TEST_F(StandInBoot, SystemTimerEmptiesTheKeyboardBufferAndEndsTheTone) {
    c64Ram[0x00C6] = 3;
    c64Ram[0x0277] = 'A';
    // 17000 cycles are a little more than the period of 16421 used below, so at least one timer
    // interrupt falls into them.
    runCycles(17000); // one period of the 60 Hz timer
    EXPECT_EQ(c64Ram[0x00C6], 0);
    // A short tone on voice 1: the gate opens once and closes again.
    bool opened = false, closed = false;
    // The gate bit is sampled once per timer period, for about a second at most. A closed gate
    // counts as the end of the tone only after an open one was seen.
    for (int jiffy = 0; jiffy < 60 && !closed; ++jiffy) {
        runCycles(16421);
        if (sid.sidRegisters[4] & 1)
            opened = true;
        else if (opened)
            closed = true;
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_EQ(sid.sidRegisters[4] & 0xF0, 0x10); // triangle
    EXPECT_EQ(sid.sidRegisters[0x18] & 0x0F, 0x0F);
}

TEST_F(StandInBoot, DriveSleepsInItsIdleTrapAndAnswersNoAtn) {
    EXPECT_TRUE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.pc, 0xEBFF);
    // ATN from the computer wakes the drive; it keeps DATA released, so no
    // device answers, and stays awake while ATN is held.
    cpuC64.write(0xDD00, 0x0F);
    // The write itself wakes the drive; no cycle has run since.
    EXPECT_FALSE(cpu1541.driveIdle);
    runCycles(200);
    EXPECT_FALSE(cpu1541.driveIdle);
    // Bits 6 and 7 of this port are the CLK and DATA inputs, and a 1 means that nobody pulls the
    // line low.
    EXPECT_EQ(cpuC64.read(0xDD00) & 0xC0, 0xC0); // CLK and DATA high
    cpuC64.write(0xDD00, 0x07);
    runCycles(200);
    EXPECT_TRUE(cpu1541.driveIdle);
    EXPECT_EQ(cpu1541.pc, 0xEBFF);
    EXPECT_EQ(cpuC64.read(0xDD00) & 0xC0, 0xC0);
}

// ---- the picture, through the headless runner ----

TEST(StandInScreenshot, MessageIsDrawnInTheStandInFont) {
    RomDir dir;
    const std::string png = (dir.path / "shot.png").string();
    const std::string command = std::string(ORVANEL_RUNNER) + " --rom-dir " + dir.path.string() +
                                " --frames 10 --screenshot " + png + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 1024> buffer;
    // The output is read to its end before pclose waits for the runner, which could otherwise
    // block on a full pipe. It includes the error stream because of the 2>&1.
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    for (const char* name : {"Kernal.rom", "Basic.rom", "Char.rom", "C1541.rom"})
        EXPECT_NE(output.find(name), std::string::npos) << output; // reported as replaced

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    // The format has to be set between the two read calls and before the buffer is sized, since
    // PNG_IMAGE_SIZE depends on it: three bytes per pixel here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const int width = int(image.width), height = int(image.height);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
    };

    // The background is the commonest colour; its extent is the 320 x 200 window.
    std::map<uint32_t, int> counts;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ++counts[pixel(x, y)];
    const uint32_t background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->first;
    // The limits start inside out, so the first background pixel sets all four. The border must
    // not contain the background colour, or the extent would exceed 320 x 200.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixel(x, y) == background) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_EQ(right - left + 1, 320);
    ASSERT_EQ(bottom - top + 1, 200);

    // Row 5 from column 4, cell by cell: every pixel as the glyph has it.
    const std::vector<uint8_t> codes = screenCodes("THESE ROM FILES WERE NOT FOUND:");
    for (size_t c = 0; c < codes.size(); ++c)
        for (int row = 0; row < 8; ++row)
            for (int bit = 0; bit < 8; ++bit) {
                // Bit 7 is the leftmost pixel. For the first letter's top left corner this gives x
                // = left + 32 and y = top + 40.
                const bool set = glyph(0, codes[c])[row] & (0x80 >> bit);
                const int x = left + int(4 + c) * 8 + bit, y = top + 5 * 8 + row;
                ASSERT_EQ(pixel(x, y) != background, set) << "column " << 4 + c << " row " << row;
            }
}

TEST_F(StandInBoot, BasicColdStartPrintsTheMissingNamesThroughTheKernal) {
    // A KERNAL output routine that appends each character to a buffer at $C100.
    const uint8_t chrout[] = {0x8E, 0xF0, 0xC0, // STX $C0F0
                              0xAE, 0xFF, 0xC0, // LDX $C0FF
                              0x9D, 0x00, 0xC1, // STA $C100,X
                              0xEE, 0xFF, 0xC0, // INC $C0FF
                              0xAE, 0xF0, 0xC0, // LDX $C0F0
                              0x60};            // RTS
    std::memcpy(c64Ram + 0xC000, chrout, sizeof chrout);
    c64Ram[0xC0FF] = 0;
    const uint8_t jump[] = {0x4C, 0x00, 0xC0};
    // Offset $1FD2 is $FFD2, the KERNAL's character output entry, which now jumps to the routine
    // at $C000.
    std::memcpy(kernalRom + 0x1FD2, jump, sizeof jump);
    cpuC64.pc = word(basicRom, 0);
    // The CPU may be in the middle of an instruction. Setting it back to the fetch step makes it
    // begin cleanly at the new address.
    cpuC64.microOp = MicroOp::Fetch;
    runCycles(40000);
    const std::string printed(reinterpret_cast<const char*>(c64Ram + 0xC100), c64Ram[0xC0FF]);
    EXPECT_NE(printed.find("ROM FILES NOT FOUND:\rKERNAL.ROM CHAR.ROM BASIC.ROM C1541.ROM\r"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("CURRENT\rDIRECTORY"), std::string::npos) << printed;
    theApp.loadRoms(); // the KERNAL stand-in as it was
}
