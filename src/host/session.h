// What a desktop front end keeps between runs and around the machine: the
// command line, the ROM folder, the recent files, the quick-save slot, and
// the remembered settings as keys and values (the front end stores them:
// QSettings on Linux, an .ini file on Windows). Host-neutral.
#pragma once
#include <map>
#include <string>
#include <vector>

// `orvanel [--rom-dir DIR] [FILE]`; `error` names what was wrong.
struct CommandLine {
    std::string romDir;
    std::string file;
    std::string error;
};
CommandLine parseCommandLine(const std::vector<std::string>& arguments); // without argv[0]

struct HostSession {
    std::string settingsFolder;           // the settings and the quick-save slot live here
    std::string programFolder;            // the program's own folder
    std::string romFolder;                // the ROM images were looked up here
    std::string chosenRomFolder;          // "Choose ROM folder...": remembered
    std::vector<std::string> recentFiles; // newest first, at most kRecentFileCount
};
extern HostSession session;

// The folder to read the ROM images from: --rom-dir, else the folder chosen
// last, else the current directory, else the program's own folder; a
// folder without any of the images is passed over unless it was given on
// the command line (none has any: the first candidate).
std::string pickRomFolder(const std::string& commandLineDir, const std::string& chosenDir,
                          const std::string& programDir);
// Reads the ROM images from `folder` (session.romFolder), the machine stopped.
void useRomFolder(const std::string& folder);

void addRecentFile(const std::string& path); // to the front, once
std::string quickStatePath();

// The first "orvanel-NNNN.png" not yet in `folder`.
std::string nextScreenshotName(const std::string& folder);

// ---- remembered settings ----
using SettingsMap = std::map<std::string, std::string>;

// Window geometry the front end keeps (client size and position).
struct WindowPlacement {
    int x = -1, y = -1; // -1: let the system place it
    int width = 736, height = 542;
};
extern WindowPlacement windowPlacement;

// Options, ROM folder, recent files and the window as keys and values.
SettingsMap currentSettings();
// Puts remembered settings into the machine's options and the session.
// false: a value could not be read; nothing is taken then and `problem`
// names the key (the front end tells the user the defaults are used).
bool applySettings(const SettingsMap& settings, std::string& problem);

// An .ini text of one [Orvanel] section, as the Windows program keeps it.
std::string writeSettingsIni(const SettingsMap& settings);
// false: the text is not such a file (`problem` says the line).
bool readSettingsIni(const std::string& text, SettingsMap& settings, std::string& problem);

// The notice when a settings file was damaged.
std::string damagedSettingsNotice(const std::string& file, const std::string& problem);
