/*
 * Formats printf-style notes and passes them to the host's notices, dropping them while the
 * channel is closed or no notices are installed.
 */
#include "host/diagnostics.h"

#include "host/seam.h"

#include <cstdarg>
#include <cstdio>

std::atomic<bool> hostDiagnosticsOpen{false};

void hostDiagnostic(const char* format, ...) {
    if (!hostDiagnosticsOpen.load(std::memory_order_relaxed) || !host.notices) return;
    // Longer notes are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    host.notices->debugOutput(text);
}
