// Why a user's file was not taken. Every loader and the disk image answer
// with one: empty when the file was taken, else a reason that names the
// file ("game.d64: 100 000 bytes is not a disk image size (...)"), which
// the front ends show under "Failed to load file".
#pragma once
#include <cstdint>
#include <string>

constexpr const char* kLoadFailedText = "Failed to load file";

class LoadResult {
  public:
    LoadResult() = default; // taken
    static LoadResult refused(const std::string& path, const std::string& why) {
        LoadResult r;
        r.text = path + ": " + why;
        return r;
    }
    bool ok() const { return text.empty(); }
    explicit operator bool() const { return ok(); }
    const std::string& reason() const { return text; }
    // What the user is shown: the failure line, then the reason.
    std::string notice() const { return std::string(kLoadFailedText) + "\n" + text; }

  private:
    std::string text;
};

// What the file system says before the file is opened: "is a directory",
// "is not a regular file" (a FIFO would block the open). Taken when
// nothing speaks against opening it.
LoadResult checkFileToRead(const std::string& path);
// Why an open just failed: "no such file" or "cannot be opened". The name
// is looked up only now, so a name only the open can map is never refused
// before it was tried.
LoadResult openFailure(const std::string& path);

// A count with its thousands apart: 174848 -> "174 848".
std::string groupedDigits(uint64_t value);
