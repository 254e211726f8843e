// What the desktop programs keep between runs and around the machine: the
// remembered settings and their file, the command line, the ROM folder's
// lookup order, the recent files, the screenshot's PNG and its name.
#include "core/machine.h"
#include "core/romfiles.h"
#include "host/pngfile.h"
#include "host/presenter.h"
#include "host/session.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Every remembered value back at its default, the session empty.
void forgetEverything() {
    // Each item's flag is a pointer to a member of theApp, so one loop puts every menu toggle back
    // to its own default; items without a flag are skipped because there is nothing to store.
    for (const MenuItem& item : menuItems())
        if (item.flag) (theApp.*item.flag).store(item.defaultChecked);
    theApp.smoothScaling = true;
    theApp.fullScreen = false;
    theApp.selectJoystickPort(2);
    windowPlacement = WindowPlacement{};
    session = HostSession{};
}

// The settings under test are globals shared by the whole test program, so they are cleared before
// each test and again after it, lest a changed value leak into the next one.
struct Session : ::testing::Test {
    void SetUp() override { forgetEverything(); }
    void TearDown() override { forgetEverything(); }
};
} // namespace

// Values are moved off their defaults, written to text, forgotten, then parsed and applied.
// Without the reset in between, the checks would pass on the values still in memory.
TEST_F(Session, SettingsComeBackThroughTheIniFile) {
    theApp.selectJoystickPort(1);
    theApp.smoothScaling = false;
    theApp.limitFps = false;
    theApp.fastDiskAccess = false;
    theApp.disableSpriteCollision = true;
    theApp.newCia = true;
    theApp.lightPenMouse = true;
    theApp.integerScaling = true;
    theApp.fullScreen = true;
    theApp.paused = true; // for the moment only: not remembered
    windowPlacement = {40, 60, 1104, 813};
    // The folder name itself contains " = ", so it comes back whole only if the line is split at
    // its first equals sign.
    session.chosenRomFolder = "/roms/c64 = here";
    // Ten files go in and eight are kept: game0 and game1 drop off the end, and game9 is at the
    // front.
    for (int i = 0; i < 10; ++i)
        addRecentFile("/games/game" + std::to_string(i) + ".d64");
    // Copied now, since forgetEverything replaces the whole session, list included.
    const std::vector<std::string> recent = session.recentFiles;
    const std::string text = writeSettingsIni(currentSettings());

    forgetEverything();
    SettingsMap read;
    std::string problem;
    ASSERT_TRUE(readSettingsIni(text, read, problem)) << problem;
    ASSERT_TRUE(applySettings(read, problem)) << problem;
    EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort1);
    testsupport::TempDir roms("roms");
    useRomFolder(roms.path.string()); // the start reads the images after the settings
    EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort1);
    // The ROM directory is global too and is not covered by forgetEverything, so it is put back by
    // hand.
    setRomDirectory(".");
    EXPECT_FALSE(theApp.smoothScaling);
    EXPECT_FALSE(theApp.limitFps);
    EXPECT_FALSE(theApp.fastDiskAccess);
    EXPECT_TRUE(theApp.disableSpriteCollision);
    EXPECT_TRUE(theApp.newCia);
    EXPECT_TRUE(theApp.lightPenMouse);
    EXPECT_TRUE(theApp.integerScaling);
    EXPECT_TRUE(theApp.fullScreen);
    EXPECT_FALSE(theApp.paused);
    EXPECT_EQ(windowPlacement.x, 40);
    EXPECT_EQ(windowPlacement.y, 60);
    EXPECT_EQ(windowPlacement.width, 1104);
    EXPECT_EQ(windowPlacement.height, 813);
    EXPECT_EQ(session.chosenRomFolder, "/roms/c64 = here");
    ASSERT_EQ(session.recentFiles.size(), 8u); // the last eight, newest first
    EXPECT_EQ(session.recentFiles, recent);
    EXPECT_EQ(session.recentFiles.front(), "/games/game9.d64");
}

// Each text must be refused as a whole. In the fifth one a valid JoystickPort=1 precedes the bad
// third line, yet port 2 must still be selected afterwards.
TEST_F(Session, DamagedSettingsChangeNothingAndSayWhere) {
    const struct {
        const char* text;
        const char* problem;
    } damaged[] = {
        {"[Orvanel]\nLimitFPS=perhaps\n", "LimitFPS = perhaps"},
        {"[Orvanel]\nJoystickPort=3\n", "JoystickPort = 3"},
        {"[Orvanel]\nWindowWidth=0\n", "WindowWidth = 0"},
        {"[Orvanel]\nWindowX=12abc\n", "WindowX = 12abc"},
        {"[Orvanel]\nJoystickPort=1\nthis is no setting\n", "line 3: this is no setting"},
        {"\x89PNG\r\n\x1A\n", "line 1: \x89PNG"},
        {"LimitFPS=false\n", "line 1: LimitFPS=false"}, // outside the section
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.text);
        SettingsMap read;
        std::string problem;
        // A text that fails to parse is never applied; problem then holds the message of whichever
        // step refused it.
        const bool taken = readSettingsIni(d.text, read, problem) && applySettings(read, problem);
        EXPECT_FALSE(taken);
        EXPECT_EQ(problem, d.problem);
        EXPECT_TRUE(theApp.limitFps); // the defaults stay
        EXPECT_EQ(theApp.joystickTarget.load(), &theApp.joystickPort2);
        EXPECT_EQ(windowPlacement.width, 736);
    }
    EXPECT_EQ(damagedSettingsNotice("/home/u/.config/Orvanel/Orvanel.conf", "JoystickPort = 3"),
              "The settings in /home/u/.config/Orvanel/Orvanel.conf could not be read "
              "(JoystickPort = 3); the defaults are used.");
}

TEST(CommandLine, RomFolderAndOneFile) {
    // The last row keeps a.prg in file although error is set, so a filled file does not mean the
    // command line was accepted.
    const struct {
        std::vector<std::string> words;
        std::string romDir, file, error;
    } cases[] = {
        {{}, "", "", ""},
        {{"game.d64"}, "", "game.d64", ""},
        {{"--rom-dir", "/roms", "game.prg"}, "/roms", "game.prg", ""},
        {{"game.prg", "--rom-dir=/roms"}, "/roms", "game.prg", ""},
        {{"--rom-dir"}, "", "", "--rom-dir needs a folder"},
        {{"--fast", "game.prg"}, "", "", "unknown option --fast"},
        {{"a.prg", "b.prg"}, "", "a.prg", "only one file can be loaded: b.prg"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.words);
        EXPECT_EQ(line.romDir, c.romDir);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.error, c.error);
    }
}

// --rom-dir, else the folder chosen last, else the current directory, else
// the program's own folder: the first that holds an image is taken.
TEST(RomFolder, LookedUpInItsOrder) {
    testsupport::TempDir chosen("chosen"), program("program"), empty("empty");
    chosen.write("kernal.ROM", 8192, 0); // any letter case
    program.write("Basic.rom", 8192, 0);
    const std::string c = chosen.path.string(), p = program.path.string(), e = empty.path.string();
    // The current directory comes before the program's folder and depends on where the tests are
    // started, so the expected result is worked out from what lies there.
    const bool currentHasRoms = fs::exists("Kernal.rom") || fs::exists("Basic.rom") ||
                                fs::exists("Char.rom") || fs::exists("C1541.rom");
    EXPECT_EQ(pickRomFolder(e, c, p), e); // given on the command line: taken as it is
    EXPECT_EQ(pickRomFolder("", c, p), c);
    EXPECT_EQ(pickRomFolder("", e, p), currentHasRoms ? "." : p); // chosen, but empty now
    EXPECT_EQ(pickRomFolder("", "", p), currentHasRoms ? "." : p);
    // The search can come up empty only if the current directory holds no image either.
    if (!currentHasRoms) {
        EXPECT_EQ(pickRomFolder("", e, e), e); // none: the one that was asked for
    }
}

TEST(Screenshot, PngHoldsTheFramesColoursAndTheNameCountsUp) {
    testsupport::TempDir dir("shot");
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight);
    // Scatters the pixels over all 15 bits, five per channel: i = 1 gives 2654435761 >> 17 =
    // 20251, or 0x4F1B, whose channels are 19, 24 and 27 from the top bits down.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t((i * 2654435761u) >> 17) & 0x7FFF;
    const std::string first = nextScreenshotName(dir.path.string());
    EXPECT_EQ(fs::path(first).filename(), "orvanel-0001.png");
    ASSERT_TRUE(saveFramePng(first, frame.data(), kFrameWidth));
    // Asked for only after the save, when 0001 exists in the folder.
    EXPECT_EQ(fs::path(nextScreenshotName(dir.path.string())).filename(), "orvanel-0002.png");

    // A PNG decoder reads back 368 x 271 RGB, 31 widened to 255.
    png_image image{};
    // libpng refuses the image unless the version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, first.c_str())) << image.message;
    EXPECT_EQ(image.width, uint32_t(kFrameWidth));
    EXPECT_EQ(image.height, uint32_t(kFrameHeight));
    // Set after the header is read and before the buffer is sized, because PNG_IMAGE_SIZE depends
    // on it: 368 * 271 * 3 = 299184 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(rgb, frameToRgb(frame.data(), kFrameWidth));
    // Pins both ends of the channel range on their own, apart from the whole-picture comparison
    // above.
    EXPECT_EQ(widenChannel(31), 255);
    EXPECT_EQ(widenChannel(0), 0);
    // A missing folder is reported as a failed save.
    EXPECT_FALSE(saveFramePng((dir / "no/such/folder.png").string(), frame.data(), kFrameWidth));
}
