// The program's own texts that every front end shows the same: the About
// box's caption and body (system line breaks, CR LF). The title is composed
// by CEmuApp::updateTitle.
#pragma once
#include "orvanel_version.h"

// With the real KERNAL but the drive's stand-in, Auto Load would only end
// in ?DEVICE NOT PRESENT: the user is told at start.
inline constexpr char kDriveRomMissingText[] =
    "C1541.rom not found: the disk drive uses the built-in stand-in and answers no commands";

inline constexpr char kAboutCaption[] = "About " ORVANEL_NAME " v" ORVANEL_VERSION;
inline constexpr char kAboutText[] = "\r\n\r\nAbout " ORVANEL_NAME " v" ORVANEL_VERSION
                                     "\r\n\r\n\r\n" ORVANEL_NAME " is another free C64 emulator ";
