// The window half of CEmuApp for the headless runner and the tests: no
// window, menu check marks kept in memory.
#include "core/machine.h"

#include <map>

namespace {
std::map<uint16_t, bool> menuChecks = {
    {ID_FAST_DISK, true},
    {ID_LIMIT_FPS, true},
};
} // namespace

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
void CEmuApp::updateTitle() {}
bool CEmuApp::toggleMenuCheck(uint16_t id) {
    return menuChecks[id] = !menuChecks[id];
}
void CEmuApp::setMenuCheck(uint16_t id, bool checked) {
    menuChecks[id] = checked;
}
void CEmuApp::openDebugger(CPU6510&) {}
void CEmuApp::autoLoad() {}
void CEmuApp::postQuit() {}
void CEmuApp::showAboutBox() {}
void CEmuApp::insertDiskImage() {}
