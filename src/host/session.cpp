/*
 * Gathers what the program starts with and saves what it should remember, with the machine's
 * options read from and written to theApp. The shared state is session and windowPlacement:
 * currentSettings turns both, plus the option flags, into a key/value map, and applySettings puts
 * such a map back. The .ini functions convert that map to and from text. applySettings only
 * records the chosen ROM folder, so it has to run before that folder can be handed to
 * pickRomFolder, whose result useRomFolder then loads from.
 */
#include "host/session.h"

#include "core/machine.h"
#include "core/romfiles.h"
#include "host/menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

HostSession session;
WindowPlacement windowPlacement;

// Stops at the first error and leaves whatever was parsed before it in the result, so a caller has
// to look at error before using the other fields.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--rom-dir") {
            if (i + 1 == arguments.size()) {
                line.error = "--rom-dir needs a folder";
                break;
            }
            // The next argument is taken whole, even if it starts with a dash, and skipped by the
            // loop. A repeated option replaces the earlier folder.
            line.romDir = arguments[++i];
        } else if (a.rfind("--rom-dir=", 0) == 0) {
            // 10 is the length of "--rom-dir=". With nothing after the equals sign romDir stays
            // empty, which pickRomFolder treats as not given.
            line.romDir = a.substr(10);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            line.error = "unknown option " + a;
            break;
        } else if (line.file.empty()) {
            line.file = a;
        } else {
            line.error = "only one file can be loaded: " + a;
            break;
        }
    }
    return line;
}

namespace {
// Any of the four images there, in any letter case.
bool holdsRomImages(const std::string& folder) {
    std::error_code ec;
    // The error_code overloads report an unreadable path as a value instead of throwing, so such a
    // folder simply counts as holding no images.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const RomFile& rom : romFiles) {
            std::string wanted = rom.name;
            for (char& c : wanted)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (name == wanted) return true;
        }
    }
    return false;
}
} // namespace

std::string pickRomFolder(const std::string& commandLineDir, const std::string& chosenDir,
                          const std::string& programDir) {
    // Returned without looking inside, so a mistyped folder is not silently replaced by another
    // one.
    if (!commandLineDir.empty()) return commandLineDir;
    const std::string candidates[3] = {chosenDir, ".", programDir};
    for (const std::string& folder : candidates)
        if (holdsRomImages(folder)) return folder;
    return chosenDir.empty() ? "." : chosenDir;
}

void useRomFolder(const std::string& folder) {
    // An empty name becomes the current directory here, so session.romFolder is never left empty
    // by this call.
    session.romFolder = folder.empty() ? "." : folder;
    setRomDirectory(session.romFolder);
    // Loading the images chooses port 2; the remembered port stays.
    const bool port1 = theApp.joystickTarget.load() == &theApp.joystickPort1;
    theApp.loadRoms();
    theApp.selectJoystickPort(port1 ? 1 : 2);
}

void addRecentFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // The same file reached by different relative paths must compare equal below. In /d, both
    // "g.prg" and "a/../g.prg" become "/d/g.prg". Normalising works on the text alone, so two
    // links to one file stay separate entries.
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    const std::string name = ec ? path : full.lexically_normal().string();
    auto& list = session.recentFiles;
    // Removing the old entry before inserting moves a known file to the front without a duplicate.
    // From here on only name is used, so path may refer to an element of this very list.
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
    list.insert(list.begin(), name);
    if (list.size() > size_t(kRecentFileCount)) list.resize(kRecentFileCount);
}

std::string quickStatePath() {
    const std::filesystem::path folder(session.settingsFolder.empty() ? std::string(".")
                                                                      : session.settingsFolder);
    return (folder / "quick.ovs").string();
}

std::string nextScreenshotName(const std::string& folder) {
    std::error_code ec;
    // Takes the lowest free number, so a gap left by a deleted picture is filled first. The search
    // ends at 9999, and that name is returned even if it exists.
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "orvanel-%04d.png", n);
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        if (!std::filesystem::exists(path, ec) || n == 9999) return path.string();
    }
}

// ---- remembered settings ----

namespace {
// An option row's key: its caption's letters and digits ("Limit FPS" is
// "LimitFPS"); a row added later is remembered as well.
std::string optionKey(const MenuItem& item) {
    std::string key;
    // The caption is the stored name, so rewording a menu caption makes the value saved under the
    // old key go unnoticed.
    for (const char* c = item.caption; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) key += *c;
    return key;
}

// Pause and Warp are for the moment, not for the next start.
bool remembered(const MenuItem& item) {
    // Rows without a flag are refused here, which is what lets the callers dereference item.flag
    // unchecked.
    return item.flag && item.id != ID_PAUSE && item.id != ID_WARP;
}

const char* boolText(bool on) {
    return on ? "true" : "false";
}

bool readBool(const std::string& text, bool& value) {
    // The comma expression sets value and yields true. Other spellings, "True" included, are
    // refused and leave value alone.
    if (text == "true" || text == "1") return value = true, true;
    if (text == "false" || text == "0") return value = false, true;
    return false;
}

bool readInt(const std::string& text, int lowest, int highest, int& value) {
    // Seven characters are just enough for "-100000", the longest value the callers need, and keep
    // the number well inside the range of int.
    if (text.empty() || text.size() > 7) return false;
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used);
    } catch (...) {
        return false;
    }
    // stoi stops at the first non-digit, so comparing the used length refuses text such as "12x".
    // value is written only after every check has passed.
    if (used != text.size() || v < lowest || v > highest) return false;
    value = v;
    return true;
}

constexpr int kMaxCoordinate = 100000;

std::string recentKey(int i) {
    return "Recent" + std::to_string(i + 1);
}
} // namespace

SettingsMap currentSettings() {
    SettingsMap s;
    for (const MenuItem& item : menuItems())
        if (remembered(item)) s[optionKey(item)] = boolText((theApp.*item.flag).load());
    // Anything but port 1 is saved as "2", including a target that is not set.
    s["JoystickPort"] = theApp.joystickTarget.load() == &theApp.joystickPort1 ? "1" : "2";
    s["SmoothScaling"] = boolText(theApp.smoothScaling.load());
    s["FullScreen"] = boolText(theApp.fullScreen.load());
    s["WindowX"] = std::to_string(windowPlacement.x);
    s["WindowY"] = std::to_string(windowPlacement.y);
    s["WindowWidth"] = std::to_string(windowPlacement.width);
    s["WindowHeight"] = std::to_string(windowPlacement.height);
    // This is the chosen folder and not session.romFolder, so a folder merely passed to
    // useRomFolder is not remembered.
    s["RomFolder"] = session.chosenRomFolder;
    for (size_t i = 0; i < session.recentFiles.size(); ++i)
        s[recentKey(int(i))] = session.recentFiles[i];
    return s;
}

bool applySettings(const SettingsMap& settings, std::string& problem) {
    // Everything is read first, then taken: a damaged value changes nothing.
    struct Flag {
        std::atomic<bool>* flag;
        bool value;
    };
    std::vector<Flag> flags;
    auto has = [&](const char* key) { return settings.find(key) != settings.end(); };
    auto bad = [&](const std::string& key) {
        problem = key + " = " + settings.at(key);
        return false;
    };
    for (const MenuItem& item : menuItems()) {
        if (!remembered(item)) continue;
        const std::string key = optionKey(item);
        auto it = settings.find(key);
        // A missing key is no error: that option keeps its present setting, so a file lacking
        // newer rows still loads.
        if (it == settings.end()) continue;
        bool v = false;
        if (!readBool(it->second, v)) return bad(key);
        flags.push_back({&(theApp.*item.flag), v});
    }
    // Starting from the current values means a key that is absent stores back what was already
    // there.
    bool smooth = theApp.smoothScaling.load(), full = theApp.fullScreen.load();
    if (has("SmoothScaling") && !readBool(settings.at("SmoothScaling"), smooth))
        return bad("SmoothScaling");
    if (has("FullScreen") && !readBool(settings.at("FullScreen"), full)) return bad("FullScreen");
    int port = theApp.joystickTarget.load() == &theApp.joystickPort1 ? 1 : 2;
    if (has("JoystickPort") && !readInt(settings.at("JoystickPort"), 1, 2, port))
        return bad("JoystickPort");
    // The geometry is read into a copy through the pointers below, so a bad WindowHeight cannot
    // leave windowPlacement with a new x and an old height.
    WindowPlacement place = windowPlacement;
    const std::pair<const char*, int*> geometry[4] = {{"WindowX", &place.x},
                                                      {"WindowY", &place.y},
                                                      {"WindowWidth", &place.width},
                                                      {"WindowHeight", &place.height}};
    for (const auto& [key, field] : geometry)
        if (has(key) && !readInt(settings.at(key), -kMaxCoordinate, kMaxCoordinate, *field))
            return bad(key);
    if (place.width < 1 || place.height < 1) return bad("WindowWidth");

    for (const Flag& f : flags)
        f.flag->store(f.value);
    theApp.smoothScaling.store(smooth);
    theApp.fullScreen.store(full);
    theApp.selectJoystickPort(port);
    windowPlacement = place;
    if (has("RomFolder")) session.chosenRomFolder = settings.at("RomFolder");
    // Unlike the other settings, the list is replaced even when no Recent key is present. Gaps
    // close up: Recent1 and Recent3 load as two entries and are saved next time as Recent1 and
    // Recent2.
    session.recentFiles.clear();
    for (int i = 0; i < kRecentFileCount; ++i)
        if (auto it = settings.find(recentKey(i)); it != settings.end() && !it->second.empty())
            session.recentFiles.push_back(it->second);
    // Comes after all the stores so that the menu is brought in line with the new flags.
    theApp.syncMenuChecks();
    return true;
}

std::string writeSettingsIni(const SettingsMap& settings) {
    std::string text = "[Orvanel]\r\n";
    // The map iterates in key order, so equal settings give identical text.
    for (const auto& [key, value] : settings)
        text += key + "=" + value + "\r\n";
    return text;
}

bool readSettingsIni(const std::string& text, SettingsMap& settings, std::string& problem) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool inSection = false;
    // Lines collect in a separate map, so the caller's settings stay untouched when a later line
    // is refused.
    SettingsMap read;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number in problem matches what a text editor
        // shows.
        ++number;
        // getline splits at the line feed only, so the carriage return that writeSettingsIni puts
        // before it is still attached.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // The split is at the first equals sign, so "RomFolder=/a=b" gives the value "/a=b". A key
        // that occurs twice keeps its last value.
        const size_t eq = line.find('=');
        const bool header = line == "[Orvanel]";
        // Entries before the header, lines without an equals sign and empty keys are refused. An
        // empty value is accepted.
        if (!header && (!inSection || eq == std::string::npos || eq == 0)) {
            problem = "line " + std::to_string(number) + ": " + line.substr(0, 40);
            return false;
        }
        if (header)
            inSection = true;
        else
            read[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Replaces the old contents instead of merging. A text with no entries also succeeds and
    // yields an empty map.
    settings = std::move(read);
    return true;
}

std::string damagedSettingsNotice(const std::string& file, const std::string& problem) {
    return "The settings in " + file + " could not be read (" + problem +
           "); the defaults are used.";
}
