#include "core/machine.h"

// Placeholders until the loaders land.
void CEmuApp::queueTypedText(const char*) {}
void CEmuApp::typeNextKey() {}
bool CEmuApp::autoLoadFile(const std::string&) { return false; }
bool CEmuApp::autostartProgram(const std::string&) { return false; }
bool CEmuApp::insertDiskFile(const std::string&) { return false; }
