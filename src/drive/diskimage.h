// CDiskImage: the D64 image, its GCR track store and the drive head.
#pragma once
#include <string>

class CDiskImage {
public:
    bool mount(const std::string& path);
};

extern CDiskImage diskImage;
