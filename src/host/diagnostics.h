// The host's diagnostic channel: notes for a developer (head moves, a sound
// block the device would not take, a sound device that did not open), never
// for the user and never on the runner's stdout. Each front end opens the
// channel as its platform expects: Windows always (OutputDebugStringA),
// the desktop program with ORVANEL_DEBUG=1 (stderr), the runner with
// --verbose (stderr). Closed, a note costs one relaxed load.
#pragma once
#include <atomic>

// printf-style; the text goes to the host notices' debugOutput.
void hostDiagnostic(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Opened by the front end at start; closed by default.
extern std::atomic<bool> hostDiagnosticsOpen;
