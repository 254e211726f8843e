// The shared menu table: the Windows menu resource lists exactly its rows,
// and the dispatcher keeps every option flag and its check mark together.
#include "core/machine.h"
#include "host/menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
// One menu row in a form both sources can be turned into. The defaulted comparison covers all four
// fields, so two lists are equal only if order, captions, ids and check marks agree.
struct ResourceItem {
    std::string popup;
    std::string caption;
    int id;
    bool checked;
    bool operator==(const ResourceItem&) const = default;
};

// Lets GoogleTest print differing rows as text. It must stay in the namespace of ResourceItem to
// be found there.
std::ostream& operator<<(std::ostream& out, const ResourceItem& item) {
    return out << item.popup << " / " << item.caption << " " << item.id
               << (item.checked ? " CHECKED" : "");
}

// The MENUITEM lines of the main menu block in the .rc, with their popup
// ("&File/&Recent" for a submenu), in file order.
std::vector<ResourceItem> resourceMenu() {
    std::ifstream rc(std::string(ORVANEL_SOURCE_DIR) + "/src/win32/orvanel.rc");
    std::vector<ResourceItem> items;
    // The raw strings need the "re" delimiter because the pattern itself contains )" and would
    // otherwise end there.
    const std::regex popupLine(R"re(^\s*POPUP\s+"([^"]*)")re");
    // Only a quoted caption with a decimal id matches, so separators are passed over. Group 3
    // takes part only when CHECKED follows.
    const std::regex itemLine(R"re(^\s*MENUITEM\s+"([^"]*)"\s*,\s*(\d+)\s*(,\s*CHECKED)?\s*$)re");
    std::string line;
    std::vector<std::string> popups; // the open POPUP blocks
    bool inMenu = false;
    int depth = 0;
    auto path = [&] {
        std::string p;
        for (const std::string& name : popups)
            p += (p.empty() ? "" : "/") + name;
        return p;
    };
    while (std::getline(rc, line)) {
        if (!inMenu) {
            inMenu = line.rfind("IDR_MAINMENU MENU", 0) == 0;
            continue;
        }
        std::smatch m;
        // Popup and item lines are tried before BEGIN and END, so a caption containing one of
        // those words does not change the depth.
        if (std::regex_search(line, m, popupLine)) {
            popups.push_back(m[1]);
        } else if (std::regex_search(line, m, itemLine)) {
            items.push_back({path(), m[1], std::stoi(m[2]), m[3].matched});
        } else if (line.find("BEGIN") != std::string::npos) {
            ++depth;
        } else if (line.find("END") != std::string::npos) {
            if (--depth == 0) break;
            // The menu's own BEGIN is depth 1, so depth - 1 popups are open. Leaving a submenu
            // drops depth from 3 to 2 with two names stored: 2 > 1 removes the inner one.
            if (!popups.empty() && int(popups.size()) > depth - 1) popups.pop_back();
        }
    }
    return items;
}

// The table's rows as the menu shows them: each submenu right after the
// row it follows.
void addTableRows(const MenuPopupInfo& popup, const std::string& path,
                  std::vector<ResourceItem>& items) {
    for (const MenuItem& item : menuItems()) {
        if (item.popup != popup.popup) continue;
        std::string caption = item.caption;
        // A backslash and a t, not a tab character: the resource file is read as plain text, where
        // the escape is still two characters.
        if (item.shortcut) caption += std::string("\\t") + item.shortcut;
        items.push_back({path, caption, item.id, item.defaultChecked});
        for (const MenuPopupInfo& sub : kMenuPopups)
            if (sub.submenu && sub.parent == popup.popup && sub.after == item.id)
                addTableRows(sub, path + "/" + sub.caption, items);
    }
}

std::vector<ResourceItem> tableMenu() {
    std::vector<ResourceItem> items;
    // Submenus are skipped here because addTableRows reaches them through the row they follow;
    // listing them again would duplicate their rows.
    for (const MenuPopupInfo& popup : kMenuPopups)
        if (!popup.submenu) addTableRows(popup, popup.caption, items);
    return items;
}
} // namespace

TEST(MenuTable, WindowsResourceListsTheSameItemsInTheSameOrder) {
    const std::vector<ResourceItem> resource = resourceMenu();
    ASSERT_FALSE(resource.empty()) << "no main menu found in orvanel.rc";
    EXPECT_EQ(resource, tableMenu());
}

TEST(MenuTable, IdsAreUniqueAndOnlyCheckableRowsCarryMarks) {
    std::set<uint16_t> ids;
    for (const MenuItem& item : menuItems()) {
        SCOPED_TRACE(item.caption);
        EXPECT_TRUE(ids.insert(item.id).second) << "id used twice";
        // Compares addresses: the lookup must return the table's own row, not an equal one.
        EXPECT_EQ(findMenuItem(item.id), &item);
        if (!item.checkable) {
            EXPECT_FALSE(item.defaultChecked);
            EXPECT_EQ(item.flag, nullptr);
        }
    }
    EXPECT_EQ(findMenuItem(40006), nullptr);
}

TEST(MenuTable, EveryOptionRowFlipsItsFlagBackAndForth) {
    // Leaving the pause starts a machine that is ready; one that is not (as
    // in a fresh process) shows that no other toggle starts it either.
    const bool wasReady = machineReady.exchange(false);
    for (const MenuItem& item : menuItems()) {
        if (!item.flag) continue;
        SCOPED_TRACE(item.caption);
        std::atomic<bool>& flag = theApp.*item.flag;
        const bool before = flag.load();
        theApp.menuCommand(item.id);
        EXPECT_EQ(flag.load(), !before);
        EXPECT_EQ(menuItemChecked(item), !before);
        theApp.menuCommand(item.id);
        EXPECT_EQ(flag.load(), before);
    }
    EXPECT_FALSE(emulationRunning.load()) << "the toggles do not start the machine";
    if (emulationRunning.load()) theApp.stopEmulation();
    machineReady.store(wasReady);
}
