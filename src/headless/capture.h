// Headless outputs: the PNG of the last finished frame and the WAV of every
// sound block, plus the in-memory seam pieces the runner installs.
#pragma once
#include <string>

// Installs the headless video surface, audio stream, input and notices into
// `host` and the virtual clock. Call once before the machine starts.
void installHeadlessSeam();

// Writes the last finished frame as a 368 x 271 RGB PNG; false on failure.
bool writeScreenshotPng(const std::string& path);

// Every sound block from now on also goes to this WAV file (44 100 Hz, 16-bit
// mono); finishWavCapture fixes up the header and closes it.
bool startWavCapture(const std::string& path);
bool finishWavCapture();
