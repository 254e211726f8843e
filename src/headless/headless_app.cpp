// The window half of CEmuApp for the headless runner and the tests: no
// window, no menu (the option flags hold the check marks anyway).
#include "core/machine.h"

int CEmuApp::run(void*) {
    return 0;
}
int CEmuApp::createMainWindow() {
    return 0;
}
bool CEmuApp::pumpMessages() {
    return true;
}
void CEmuApp::destroyMainWindow() {}
void CEmuApp::fitClientArea(int, int) {}
void CEmuApp::showTitle(const char*) {}
void CEmuApp::setMenuCheck(uint16_t, bool) {}
std::string CEmuApp::chooseFile(const FileChoice&) {
    return {}; // nobody to ask: every file request is cancelled
}
void CEmuApp::showDebugger(CPU6510&) {}
void CEmuApp::postQuit() {}
void CEmuApp::showAboutBox() {}
