// Program-file loader: PRG, P00 and T64 into C64 RAM, with the BASIC pointers
// set as after a completed LOAD. A file is read and judged whole before RAM
// is touched, so a refused one changes nothing and Auto Load can judge it
// before the reset. Placing happens with the emulation thread stopped.
#pragma once
#include "core/loadresult.h"

#include <cstdint>
#include <string>
#include <vector>

enum class ProgramFormat : uint8_t { prg, p00, t64 };

// A program as its file describes it.
struct ProgramImage {
    uint16_t start = 0;
    uint16_t end = 0;           // what the end pointers get
    std::vector<uint8_t> bytes; // from start on; never reaching $FFFF
};

class CProgramLoader {
  public:
    // Refused, with the image untouched: a file that cannot be opened or is
    // too short to hold its load address (T64: its first directory entry),
    // and a T64 entry that cannot describe a program (end below start, data
    // beyond the end of the file). A file whose program bytes are cut short
    // gives what it holds.
    LoadResult read(const std::string& path, ProgramFormat format, ProgramImage& image) const;
    // Into RAM, end pointers and loadAddress.
    void place(const ProgramImage& image);

    // read, then place when taken.
    LoadResult loadPrg(const std::string& path);
    LoadResult loadP00(const std::string& path);
    LoadResult loadT64(const std::string& path);

    uint16_t loadAddress = 0; // start of the program the last successful load placed

  private:
    LoadResult load(const std::string& path, ProgramFormat format);
};

extern CProgramLoader programLoader;
