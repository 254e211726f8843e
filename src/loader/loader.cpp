#include "loader/loader.h"

// Placeholder until the loaders land.
bool CProgramLoader::loadPrg(const std::string&) { return false; }
bool CProgramLoader::loadP00(const std::string&) { return false; }
bool CProgramLoader::loadT64(const std::string&) { return false; }
