// Disk images whose names hold characters of the Windows ANSI code page that
// lie outside Latin-1 (dashes, curly quotes) mount like any other: the file
// dialog hands such names over as they are.
#include "core/machine.h"
#include "drive/diskimage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
// An empty 35-track image written under the given ANSI name.
std::string writeImage(const std::string& name) {
    char dir[MAX_PATH] = {};
    GetTempPathA(sizeof dir, dir);
    const std::string path = std::string(dir) + name;
    const std::vector<char> blocks(683 * 256, 0);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(blocks.data(), 1, blocks.size(), f);
        std::fclose(f);
    }
    return path;
}
} // namespace

TEST(DiskNames, ImageWithDashOrCurlyQuoteInItsNameMountsWritable) {
    for (const char* name : {"Summer \x96 Disk 1.d64", "Rock\x92n Roll.D64"}) {
        SCOPED_TRACE(name);
        const std::string path = writeImage(name);
        EXPECT_TRUE(diskImage.mount(path));
        EXPECT_FALSE(diskImage.readOnly);
        EXPECT_TRUE(theApp.insertDiskFile(path));
        diskImage.mount(""); // release the file before it is removed
        std::remove(path.c_str());
    }
}
