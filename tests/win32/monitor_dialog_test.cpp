// The Windows debugger's monitor: its command line, Step Over with the
// listing that follows, the memory view, and a breakpoint hit while the
// machine runs opening the debugger through the main window's queue.
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "dialogs.h"
#include "monitor/monitor.h"
#include "resource.h"
#include "win32_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>

namespace {
// start: SEI / LDA #0; loop: STA $D020 / JSR sub / INC $02 / JMP loop;
// sub ($C00E): LDX #5 / RTS
constexpr uint8_t kProgram[] = {0x78, 0xA9, 0x00, 0x8D, 0x20, 0xD0, 0x20, 0x0E, 0xC0,
                                0xE6, 0x02, 0x4C, 0x03, 0xC0, 0xA2, 0x05, 0x60};

void placeProgram(uint16_t at) {
    stopMachine();
    std::copy(std::begin(kProgram), std::end(kProgram), c64Ram + 0xC000);
    cpuC64.pc = at;
    cpuC64.microOp = MicroOp::Fetch;
    cpuC64.p = 0x24; // interrupts masked
    monitor.clearBreakpoints();
    monitor.lastStop = MonitorStop{};
}

std::string firstListingAddress(HWND dialog) {
    char text[16] = {};
    LVITEMA item = {};
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(GetDlgItem(dialog, IDC_DISASM_LIST), LVM_GETITEMTEXTA, 0,
                 reinterpret_cast<LPARAM>(&item));
    return text;
}

// Enter in the command line: the dialog's IDOK with the focus there.
void enterCommand(HWND dialog, const char* line) {
    SetDlgItemTextA(dialog, IDC_CONSOLE_INPUT, line);
    SetFocus(GetDlgItem(dialog, IDC_CONSOLE_INPUT));
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
}

std::string consoleText(HWND dialog) {
    const HWND output = GetDlgItem(dialog, IDC_CONSOLE_OUTPUT);
    std::string text(size_t(GetWindowTextLengthA(output)) + 1, '\0');
    GetWindowTextA(output, text.data(), int(text.size()));
    text.resize(text.size() - 1);
    return text;
}
} // namespace

TEST(MonitorDialog, CommandLineStepOverAndMemoryView) {
    placeProgram(0xC006); // at the JSR
    bool stillOpen = false, endedByGo = false;
    std::string answer, afterStep, memory, pc;
    std::string listingTop;
    const bool shown = inspectDialog(
        [] {
            DebugDlg dialog(mainWindow());
            dialog.setCpu(&cpuC64);
            dialog.doModal();
        },
        [&](HWND dialog) {
            enterCommand(dialog, "r");
            answer = consoleText(dialog);
            stillOpen = IsWindowVisible(dialog) && itemText(dialog, IDC_CONSOLE_INPUT).empty();

            SendMessageA(dialog, WM_COMMAND, IDC_STEP_OVER, 0); // the JSR runs to its return
            afterStep = consoleText(dialog);
            pc = itemText(dialog, IDC_REG_PC);
            listingTop = firstListingAddress(dialog);

            SetDlgItemTextA(dialog, IDC_MEMORY_ADDRESS, "C000");
            SetFocus(GetDlgItem(dialog, IDC_MEMORY_ADDRESS));
            SendMessageA(dialog, WM_COMMAND, IDOK, 0); // Enter there: Go
            memory = itemText(dialog, IDC_MEMORY_VIEW);

            enterCommand(dialog, "g");
            endedByGo = !IsWindow(dialog) || !IsWindowVisible(dialog);
            if (!endedByGo) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
    ASSERT_TRUE(shown);
    EXPECT_NE(answer.find("> r\r\nPC=C006 A="), std::string::npos) << answer;
    EXPECT_TRUE(stillOpen) << "Enter in the command line runs it, not Resume";
    EXPECT_EQ(cpuC64.pc, 0xC009);
    EXPECT_EQ(cpuC64.x, 0x05);
    EXPECT_NE(afterStep.find("INC $02"), std::string::npos) << afterStep;
    EXPECT_EQ(pc, "C009");
    EXPECT_EQ(listingTop, ">C009");
    EXPECT_EQ(memory.substr(0, 29), "C000 78 A9 00 8D 20 D0 20 0E ") << memory;
    EXPECT_NE(memory.find("\r\nC008 "), std::string::npos) << "one row of eight per line";
    EXPECT_TRUE(endedByGo);
}

TEST(MonitorDialog, BreakpointHitOpensTheDebuggerOfItsCpu) {
    placeProgram(0xC000);
    monitor.currentCpu = MonitorCpu::C64;
    monitor.execute("b c009");
    bool seen = false;
    std::string title, top, transcript;
    inspectDialog(
        [&] {
            command(ID_RUN); // the watch goes in with the run
            // The hit arrives as a message to the main window; its debugger
            // runs modally inside this loop.
            for (int i = 0; i < 500 && !seen; ++i) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                win32::pumpMessages();
            }
        },
        [&](HWND dialog) {
            seen = true;
            title = windowText(dialog);
            top = firstListingAddress(dialog);
            transcript = consoleText(dialog);
            monitor.clearBreakpoints(); // closing runs on without a stop
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, "Debugger - C64");
    EXPECT_EQ(top, ">C009");
    EXPECT_NE(transcript.find("C64 breakpoint 1 at C009"), std::string::npos) << transcript;
    EXPECT_TRUE(emulationRunning.load()) << "resumed when the debugger closed";
    stopMachine();
    EXPECT_EQ(theApp.runWatch, nullptr);
}
