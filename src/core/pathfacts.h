// What the file system says about a name before a user's file is opened.
#pragma once
#include <string>

// Directories and devices (a FIFO would block the open) are not files the
// emulator can load. A name the file system library cannot map (a Windows
// ANSI name with characters such as a dash or a curly quote) tells
// nothing: the open itself then decides.
struct PathFacts {
    bool missing = false;   // nothing of that name
    bool directory = false; // also counted as notAFile
    bool notAFile = false;
    bool writeProtected = false;
};

PathFacts inspectPath(const std::string& path);
