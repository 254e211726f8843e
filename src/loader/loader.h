// Program-file loader: PRG, P00 and T64 into C64 RAM, with the BASIC pointers
// set as after a completed LOAD.
#pragma once
#include <cstdint>
#include <string>

class CProgramLoader {
public:
    bool loadPrg(const std::string& path);
    bool loadP00(const std::string& path);
    bool loadT64(const std::string& path);

    uint16_t loadAddress = 0;
};

extern CProgramLoader programLoader;
