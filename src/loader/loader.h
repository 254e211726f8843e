// Program-file loader: PRG, P00 and T64 into C64 RAM, with the BASIC pointers
// set as after a completed LOAD. Called with the emulation thread stopped.
#pragma once
#include <cstdint>
#include <string>

class CProgramLoader {
  public:
    // Each returns false, with RAM untouched, for a file that cannot be
    // opened or is too short to hold its load address (T64: its first
    // directory entry), and for a T64 entry that cannot describe a program
    // (end below start, data beyond the end of the file). A file whose
    // program bytes are cut short loads what it holds.
    bool loadPrg(const std::string& path);
    bool loadP00(const std::string& path);
    bool loadT64(const std::string& path);

    uint16_t loadAddress = 0; // start of the program the last successful load placed
};

extern CProgramLoader programLoader;
