// The window half for the headless runner and the tests: no window, no menu
// (the option flags hold the check marks anyway), nobody to ask for a file.
#include "host/frontend.h"

namespace frontend {
void createMainWindow() {}
void destroyMainWindow() {}
void fitClientArea(int, int) {}
void showTitle(const char*) {}
void setMenuCheck(uint16_t, bool) {}
std::string chooseFile(const FileChoice&) {
    return {}; // every file request is cancelled
}
std::string chooseSaveFile(const FileChoice&) {
    return {};
}
std::string chooseFolder(const char*) {
    return {};
}
void setMenuText(uint16_t, const std::string&) {}
void showDebugger(CPU6510&) {}
void postQuit() {}
void showAboutBox() {}
} // namespace frontend
