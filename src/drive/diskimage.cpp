#include "drive/diskimage.h"

bool CDiskImage::mount(const std::string&) { return false; }
