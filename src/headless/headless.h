// The headless side of the host seam.
#pragma once
#include <cstdint>

bool headlessMenuChecked(uint16_t id);
