#include "headless/capture.h"
#include "host/hostclock.h"

// Placeholders until the headless outputs land.
void installHeadlessSeam() {
    static VirtualClock clock;
    setHostClock(&clock);
}
bool writeScreenshotPng(const std::string&) { return false; }
bool startWavCapture(const std::string&) { return false; }
bool finishWavCapture() { return true; }
