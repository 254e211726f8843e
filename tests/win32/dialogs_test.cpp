/*
 * Opens the about box and the debugger as real modal dialogs and reads their controls through
 * window messages. The inspect helpers hand the dialog's window to a lambda, which does its checks
 * and ends by sending or posting the command that closes the dialog. The debugger's texts are
 * compared with cpuC64 and vic, the same objects the emulation runs on, so they can be compared
 * only while the machine stands still. Tests that change this state or resume the machine put it
 * back or stop it again before they end.
 */
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "dialogs.h"
#include "host/debugview.h"
#include "resource.h"
#include "video/vic.h"
#include "win32_fixture.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

namespace {
// Reads one cell of a report list. The row travels in wParam and the column in iSubItem; the
// control copies at most 127 characters and a terminator into the local buffer.
std::string listText(HWND list, int row, int column) {
    char text[128] = {};
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

int listRows(HWND list) {
    return int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

// The format must take exactly one unsigned value. Output beyond 15 characters is cut off.
std::string hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// If the handle is no brush, GetObjectA fills in nothing and the zeroed structure gives 0, which
// is black.
COLORREF brushColour(INT_PTR brush) {
    LOGBRUSH logBrush = {};
    GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof logBrush, &logBrush);
    return logBrush.lbColor;
}
} // namespace

TEST(AboutBox, ShowsTitleAndDescriptionInC64BluesAndLeavesNoBrushes) {
    std::vector<HGDIOBJ> brushes;
    // The second run shows that the box opens again after its brushes are gone. Two brushes a run
    // make the four handles counted below.
    for (int run = 0; run < 2; ++run) {
        const bool shown = inspectModal(ID_ABOUT, [&](HWND dialog) {
            EXPECT_EQ(windowText(dialog), "About Orvanel v0.80");
            EXPECT_EQ(itemText(dialog, IDC_ABOUT_TEXT), "\r\n\r\nAbout Orvanel v0.80\r\n\r\n\r\n"
                                                        "Orvanel is another free C64 emulator ");
            EXPECT_EQ(itemText(dialog, IDOK), "OK");
            const HWND text = GetDlgItem(dialog, IDC_ABOUT_TEXT);
            const HWND frame = GetDlgItem(dialog, IDC_ABOUT_FRAME);
            // GW_HWNDNEXT gives the window directly below in the Z order.
            EXPECT_EQ(GetWindow(frame, GW_HWNDNEXT), text) << "the text lies behind the frame";

            const HDC dc = GetDC(dialog);
            // Asks as a static control does before it paints: the reply is the background brush,
            // while text colour and background mode are set in the device context. They are
            // checked before the frame's request, which uses the same context and may change them.
            const INT_PTR textBrush =
                SendMessageA(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(text));
            EXPECT_EQ(GetTextColor(dc), RGB(99, 80, 195));
            EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
            const INT_PTR frameBrush =
                SendMessageA(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(frame));
            ReleaseDC(dialog, dc);
            ASSERT_NE(textBrush, 0);
            ASSERT_NE(frameBrush, 0);
            EXPECT_EQ(brushColour(textBrush), RGB(44, 27, 134));
            EXPECT_EQ(brushColour(frameBrush), RGB(99, 80, 195));
            // The handles are kept beyond the dialog's life to see whether they still name
            // objects.
            brushes.push_back(reinterpret_cast<HGDIOBJ>(textBrush));
            brushes.push_back(reinterpret_cast<HGDIOBJ>(frameBrush));
            // The close box (as Esc) ends it like OK.
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        });
        ASSERT_TRUE(shown);
        EXPECT_EQ(currentDialog, nullptr);
        EXPECT_EQ(dialogWindow, nullptr);
    }
    ASSERT_EQ(brushes.size(), 4u);
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    for (HGDIOBJ brush : brushes)
        EXPECT_EQ(GetObjectType(brush), 0u) << "deleted with its dialog";
}

TEST(Debugger, ShowsTheC64AndTracesByCycleAndOpcode) {
    ASSERT_TRUE(machineReady.load());
    const bool shown = inspectModal(ID_DEBUG_C64, [&](HWND dialog) {
        EXPECT_FALSE(emulationRunning.load()) << "the machine is stopped while inspected";
        EXPECT_EQ(windowText(dialog), "Debugger - C64");
        const HWND disasm = GetDlgItem(dialog, IDC_DISASM_LIST);
        const HWND stack = GetDlgItem(dialog, IDC_STACK_LIST);
        ASSERT_EQ(listRows(disasm), 16);
        ASSERT_EQ(listRows(stack), 256);
        EXPECT_EQ(listText(disasm, 0, 0), hex(">%04X", currentInstruction(cpuC64)));
        // Row 15 is the last one, so a refresh that stopped early would show here.
        EXPECT_NE(listText(disasm, 15, 2), "TEST") << "every row was refreshed";
        // The stack is listed from the top down: row 0 is $01FF and row 255 is $0100.
        EXPECT_EQ(listText(stack, 0, 0), "01FF");
        EXPECT_EQ(listText(stack, 255, 0), "0100");
        EXPECT_EQ(itemText(dialog, IDC_REG_PC), hex("%04X", currentInstruction(cpuC64)));
        EXPECT_EQ(itemText(dialog, IDC_REG_S), hex("%02X", cpuC64.s));
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_FLAG_I, BM_GETCHECK, 0, 0),
                  (cpuC64.p & FLAG_I) ? BST_CHECKED : BST_UNCHECKED);

        const int cycleBefore = std::stoi(itemText(dialog, IDC_LINE_CYCLE));
        SendMessageA(dialog, WM_COMMAND, IDC_TRACE_CYCLE, 0);
        // A line has 63 cycles, numbered 0 to 62, so a step from 62 must show 0: (62 + 1) % 63.
        EXPECT_EQ(std::stoi(itemText(dialog, IDC_LINE_CYCLE)), (cycleBefore + 1) % 63);

        SendMessageA(dialog, WM_COMMAND, IDC_TRACE_OPCODE, 0);
        EXPECT_EQ(itemText(dialog, IDC_OPCODE_CYCLE), "0") << "just after the opcode fetch";
        // Checked again after the step: listing and register field must both follow the CPU to its
        // new instruction.
        EXPECT_EQ(listText(disasm, 0, 0), hex(">%04X", currentInstruction(cpuC64)));
        EXPECT_EQ(itemText(dialog, IDC_REG_PC), hex("%04X", currentInstruction(cpuC64)));
        EXPECT_EQ(itemText(dialog, IDC_RASTER_LINE), std::to_string(vic.rasterLine));

        SendMessageA(dialog, WM_COMMAND, IDOK, 0); // "Resume"
    });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(emulationRunning.load()) << "resumed";
    stopMachine();
}

// A listing row shows each byte of a three-byte instruction, then a blank.
TEST(Debugger, ListingRowShowsTheInstructionBytes) {
    // With the machine stopped, nothing executes while the CPU state and RAM are altered by hand.
    stopMachine();
    // LDA $D020 at $C000 in RAM; the C64 CPU sees RAM there in every banking.
    const uint16_t saved = cpuC64.pc;
    // The program counter alone does not tell where the CPU stands, as it may be in the middle of
    // an instruction. Both are saved, and the micro-op is set to Fetch so that $C000 counts as the
    // start of one.
    const MicroOp savedOp = cpuC64.microOp;
    // The operand is stored low byte first: 20 D0 is $D020.
    const uint8_t program[3] = {0xAD, 0x20, 0xD0};
    uint8_t before[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = c64Ram[0xC000 + i];
        c64Ram[0xC000 + i] = program[i];
    }
    cpuC64.pc = 0xC000; // about to fetch there
    cpuC64.microOp = MicroOp::Fetch;
    std::string bytes, text;
    // This form takes the code that opens the dialog, because the CPU must be set before doModal
    // blocks.
    const bool shown = inspectDialog(
        [] {
            DebugDlg dialog(mainWindow());
            dialog.setCpu(&cpuC64);
            dialog.doModal();
        },
        [&](HWND dialog) {
            bytes = listText(GetDlgItem(dialog, IDC_DISASM_LIST), 0, 1);
            text = listText(GetDlgItem(dialog, IDC_DISASM_LIST), 0, 2);
            // Posted rather than sent, so the dialog handles it after this lambda has returned.
            // The texts are already copied out by then.
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); // Esc
        });
    // Restored before the ASSERT below, which leaves the test on failure and would otherwise
    // strand the CPU at $C000 for later tests.
    cpuC64.pc = saved;
    cpuC64.microOp = savedOp;
    for (int i = 0; i < 3; ++i)
        c64Ram[0xC000 + i] = before[i];
    ASSERT_TRUE(shown);
    EXPECT_EQ(bytes, "AD 20 D0 ");
    EXPECT_EQ(text, "LDA $D020");
}
