/*
 * Runs the About box and the debugger as modal dialogs. A dialog registers its handlers on
 * construction, doModal shows it, and dialogProc reaches the live object through currentDialog,
 * looks the message up and calls its handler. In the debugger, onCommand turns clicks and Enter
 * into calls on the MonitorPanel; showView then writes the machine state to the controls, and
 * showMonitor the memory, breakpoints and transcript. onInitDialog must set the list handles and
 * rows before the first refresh. Without a cpu no panel is made, and the monitor commands do
 * nothing.
 */
#include "dialogs.h"

#include "core/machine.h"
#include "cpu/cpu6510.h"
#include "host/apptext.h"
#include "host/debugview.h"
#include "host/monitorpanel.h"
#include "host/presenter.h"
#include "resource.h"
#include "video/vic.h"

#include <commctrl.h>

#include <cstdio>
#include <iterator>
#include <string>

CBaseDialog* currentDialog = nullptr;
HWND dialogWindow = nullptr;

namespace {
// C64 light blue and blue of the palette, as the About box shows them.
constexpr COLORREF kLightBlue = RGB(99, 80, 195);
constexpr COLORREF kBlue = RGB(44, 27, 134);

// The About box's two brushes: made on first use, deleted with the dialog.
HBRUSH textBrush = nullptr;
HBRUSH frameBrush = nullptr;

// Both lists get this many rows at start-up, and showView later writes by the same counts, so the
// two must stay equal.
constexpr int kDisasmRows = DebugView::kDisasmRows;
constexpr int kStackRows = DebugView::kStackRows;

HICON programIcon() {
    return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_ORVANEL));
}

void setSmallIcon(HWND window) {
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(programIcon()));
}

// Resetting the handle to null lets the next About box make its brush again instead of painting
// with a deleted one.
void deleteBrush(HBRUSH& brush) {
    if (brush) DeleteObject(brush);
    brush = nullptr;
}
} // namespace

// ---- CBaseDialog ----

CBaseDialog::CBaseDialog(uint16_t templateId, HWND parentWindow)
    : lastLookup(handlers.end()), templateId(templateId), parentWindow(parentWindow) {
    // DialogBoxParamA gets no object pointer, so dialogProc depends on this being set before
    // doModal.
    currentDialog = this;
}

// The window handle is cleared here and not when the dialog ends, so one object serves one run;
// the next dialog then records its own window.
CBaseDialog::~CBaseDialog() {
    dialogWindow = nullptr;
    currentDialog = nullptr;
}

INT_PTR CBaseDialog::onCtlColorDlg(HWND, HDC, HWND) {
    return ctlColorResult;
}

INT_PTR CBaseDialog::onCtlColorStatic(HWND, HDC dc, HWND) {
    SetBkMode(dc, TRANSPARENT);
    return ctlColorResult;
}

HWND CBaseDialog::getItem(int id) {
    return GetDlgItem(dialogWindow, id);
}

void CBaseDialog::addHandler(UINT message, Handler handler) {
    handlers.insert({message, handler});
}

void CBaseDialog::doModal() {
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), parentWindow,
                    dialogProc, 0);
}

INT_PTR CALLBACK CBaseDialog::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken from the first message and not from WM_INITDIALOG, so getItem and the handlers can
    // already use dialogWindow there.
    if (!dialogWindow) dialogWindow = window; // the run's first message
    CBaseDialog* dialog = currentDialog;
    if (!dialog) return 0;
    dialog->lastLookup = dialog->handlers.find(message);
    if (dialog->lastLookup == dialog->handlers.end()) return 0; // the system's default
    // A handler that sends messages to the dialog re-enters this procedure and moves lastLookup,
    // so nothing after the call may rely on it.
    return (dialog->*(dialog->lastLookup->second))(window, wParam, lParam);
}

void CBaseDialog::endOk() {
    // EndDialog only marks the dialog for closing; the window goes after the running handler has
    // returned. The 1 here and the 2 of endCancel are dropped by doModal, so its caller learns
    // neither.
    EndDialog(dialogWindow, 1);
}

void CBaseDialog::endCancel() {
    EndDialog(dialogWindow, 2);
}

// The map holds this plain unpacking step, and the virtual call behind it picks the derived
// dialog's version. The brush is returned directly, as Windows expects for the colour messages,
// and 0 leaves the painting to the system.
INT_PTR CBaseDialog::ctlColorDlgMessage(HWND window, WPARAM wParam, LPARAM lParam) {
    return onCtlColorDlg(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
}

INT_PTR CBaseDialog::ctlColorStaticMessage(HWND window, WPARAM wParam, LPARAM lParam) {
    return onCtlColorStatic(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
}

// ---- AboutDlg ----

AboutDlg::AboutDlg(HWND parentWindow) : CBaseDialog(IDD_ABOUT, parentWindow) {
    // The cast turns a member pointer of AboutDlg into one of CBaseDialog. It holds because
    // dialogProc calls it on the very object that registered it.
    addHandler(WM_COMMAND, static_cast<Handler>(&AboutDlg::onCommand));
    addHandler(WM_INITDIALOG, static_cast<Handler>(&AboutDlg::onInitDialog));
    // Needs no cast, since the member belongs to CBaseDialog; naming it through AboutDlg is what
    // gives access to a protected member.
    addHandler(WM_CTLCOLORDLG, &AboutDlg::ctlColorDlgMessage);
    addHandler(WM_CTLCOLORSTATIC, &AboutDlg::ctlColorStaticMessage);
}

AboutDlg::~AboutDlg() {
    // The controls are painted with these brushes, so they may go only once the window has ended.
    deleteBrush(textBrush);
    deleteBrush(frameBrush);
}

INT_PTR AboutDlg::onInitDialog(HWND window, WPARAM, LPARAM) {
    setSmallIcon(window);
    SetWindowTextA(window, kAboutCaption);
    SetDlgItemTextA(window, IDC_ABOUT_TEXT, kAboutText);
    // The text goes behind the frame in the z-order.
    SetWindowPos(getItem(IDC_ABOUT_TEXT), getItem(IDC_ABOUT_FRAME), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
    return 1; // the system sets the default focus
}

INT_PTR AboutDlg::onCommand(HWND, WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDOK: endOk(); break;
    case IDCANCEL: endCancel(); break; // also Esc and the close box
    default: break;
    }
    return 1;
}

INT_PTR AboutDlg::onCtlColorDlg(HWND, HDC, HWND) {
    return 0; // the dialog's own background stays the system's
}

INT_PTR AboutDlg::onCtlColorStatic(HWND, HDC dc, HWND control) {
    SetBkMode(dc, TRANSPARENT);
    switch (GetDlgCtrlID(control)) {
    case IDC_ABOUT_TEXT:
        SetTextColor(dc, kLightBlue);
        // WM_CTLCOLORSTATIC comes with each repaint; keeping the brush avoids making, and leaking,
        // a new one every time.
        if (!textBrush) textBrush = CreateSolidBrush(kBlue);
        return reinterpret_cast<INT_PTR>(textBrush);
    case IDC_ABOUT_FRAME:
        if (!frameBrush) frameBrush = CreateSolidBrush(kLightBlue);
        return reinterpret_cast<INT_PTR>(frameBrush);
    default: return 0;
    }
}

// ---- CReportList ----

int CReportList::insertColumn(int index, const char* text, int format, int width, int subItem) {
    // Without a control the answer is 0, whereas a failed insertion gives -1.
    if (!handle) return 0;
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT;
    column.fmt = format;
    column.pszText = const_cast<char*>(text);
    // A width or subItem of -1 means "not given": its mask bit stays clear and the control ignores
    // the field.
    if (width != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    if (subItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = subItem;
    }
    return int(
        SendMessageA(handle, LVM_INSERTCOLUMNA, WPARAM(index), reinterpret_cast<LPARAM>(&column)));
}

int CReportList::insertItem(int index, const char* text) {
    if (!handle) return 0;
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<char*>(text);
    return int(SendMessageA(handle, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// Changes a row that already exists and adds none, which is why onInitDialog inserts all rows
// first. The row travels in wParam, the column in iSubItem.
bool CReportList::setItemText(int itemIndex, int subItem, const char* text) {
    LVITEMA item = {};
    item.iSubItem = subItem;
    item.pszText = const_cast<char*>(text);
    return SendMessageA(handle, LVM_SETITEMTEXTA, WPARAM(itemIndex),
                        reinterpret_cast<LPARAM>(&item)) != 0;
}

bool CReportList::deleteAllItems() {
    return SendMessageA(handle, LVM_DELETEALLITEMS, 0, 0) != 0;
}

// ---- DebugDlg ----

DebugDlg::DebugDlg(HWND parentWindow) : CBaseDialog(IDD_DEBUGGER, parentWindow) {
    addHandler(WM_COMMAND, static_cast<Handler>(&DebugDlg::onCommand));
    addHandler(WM_INITDIALOG, static_cast<Handler>(&DebugDlg::onInitDialog));
}

DebugDlg::~DebugDlg() = default;

namespace {
// Multi-line edits break lines at CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    // Leaves room for one line break in 32 characters: 640 characters reserve 660, enough for 20
    // added CRs. More breaks merely make the string grow.
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        // Expects bare LF: "a\nb" becomes "a\r\nb", but a CR already present would be doubled.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The edit whose Enter does the monitor's action, and the button it presses.
struct EnterAction {
    // A button of 0 marks the console input, whose line is run as a command instead of pressing a
    // button.
    int edit, button;
};
constexpr EnterAction kEnterActions[] = {
    {IDC_CONSOLE_INPUT, 0},
    {IDC_DISASM_ADDRESS, IDC_DISASM_GO},
    {IDC_MEMORY_ADDRESS, IDC_MEMORY_GO},
    {IDC_POKE_ADDRESS, IDC_POKE},
    {IDC_POKE_VALUE, IDC_POKE},
    {IDC_BP_ADDRESS, IDC_BP_ADD},
    {IDC_BP_END, IDC_BP_ADD},
    {IDC_BP_LINE, IDC_BP_ADD},
    {IDC_BP_CYCLE, IDC_BP_ADD},
    {IDC_BP_VALUE, IDC_BP_ADD},
    {IDC_BP_CONDITIONS, IDC_BP_ADD},
};
} // namespace

std::string DebugDlg::fieldText(int id) {
    // Text beyond 255 characters is cut off. The zeroed buffer makes a failed read come back as an
    // empty string.
    char text[256] = {};
    GetDlgItemTextA(dialogWindow, id, text, sizeof text);
    return text;
}

void DebugDlg::initMonitor() {
    const HWND window = dialogWindow;
    // A stock font belongs to the system and must not be deleted.
    const auto fixed = reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT));
    SendDlgItemMessageA(window, IDC_MEMORY_VIEW, WM_SETFONT, fixed, 0);
    SendDlgItemMessageA(window, IDC_CONSOLE_OUTPUT, WM_SETFONT, fixed, 0);
    for (const char* kind : kBreakpointKinds)
        SendDlgItemMessageA(window, IDC_BP_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    for (const char* kind : kAccessKinds)
        SendDlgItemMessageA(window, IDC_BP_ACCESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    SendDlgItemMessageA(window, IDC_BP_KIND, CB_SETCURSEL, 0, 0);
    // Entry 2 is also what addBreakpoint falls back to when nothing is selected; change both
    // together.
    SendDlgItemMessageA(window, IDC_BP_ACCESS, CB_SETCURSEL, 2, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the fields have to be matched to the first kind by
    // hand.
    enableBreakpointFields();
    if (!cpu) return;
    panel = std::make_unique<MonitorPanel>(*cpu);
    SendDlgItemMessageA(window, IDC_RAM_UNDER_ROM, BM_SETCHECK,
                        panel->ramUnderRom() ? BST_CHECKED : BST_UNCHECKED, 0);
    ShowWindow(getItem(IDC_RAM_UNDER_ROM), panel->hasRamUnderRom() ? SW_SHOW : SW_HIDE);
}

// Only the fields of the chosen kind take input.
void DebugDlg::enableBreakpointFields() {
    // The list index is compared directly with the BreakpointForm kinds, so kBreakpointKinds must
    // keep their order. With no selection the index is -1, which leaves just the address enabled
    // among these fields.
    const int kind = int(SendDlgItemMessageA(dialogWindow, IDC_BP_KIND, CB_GETCURSEL, 0, 0));
    EnableWindow(getItem(IDC_BP_ADDRESS), kind != BreakpointForm::RASTER);
    EnableWindow(getItem(IDC_BP_END), kind == BreakpointForm::ACCESS);
    EnableWindow(getItem(IDC_BP_LINE), kind == BreakpointForm::RASTER);
    EnableWindow(getItem(IDC_BP_CYCLE), kind == BreakpointForm::RASTER);
    EnableWindow(getItem(IDC_BP_ACCESS), kind == BreakpointForm::ACCESS);
    EnableWindow(getItem(IDC_BP_VALUE), kind == BreakpointForm::ACCESS);
}

void DebugDlg::showMonitor() {
    if (!panel) return;
    const HWND window = dialogWindow;
    SetDlgItemTextA(window, IDC_MEMORY_VIEW, withCrLf(panel->memoryText()).c_str());
    const HWND list = getItem(IDC_BP_LIST);
    // Refilling the list loses its selection, so it is remembered first.
    const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& row : panel->breakpointRows())
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    // Keeps the same row number, or the last row if the list got shorter: with row 2 of three
    // selected and one removed, count is 2 and row 1 is selected.
    if (selected != LB_ERR && count > 0)
        SendMessageA(list, LB_SETCURSEL, WPARAM(selected < count ? selected : count - 1), 0);
    const HWND output = getItem(IDC_CONSOLE_OUTPUT);
    SetWindowTextA(output, withCrLf(panel->transcript()).c_str());
    // Setting the text puts the view back at the top. The length is asked of the control, so it
    // includes the added CRs, and the caret moved there scrolls the newest line into view.
    const LRESULT end = SendMessageA(output, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(output, EM_SETSEL, WPARAM(end), LPARAM(end));
    SendMessageA(output, EM_SCROLLCARET, 0, 0);
}

void DebugDlg::carryOut(const ConsoleOutcome& outcome) {
    if (outcome.resume) {
        endOk(); // whoever opened the debugger lets the machine run on
        return;
    }
    // refresh ends in showMonitor itself, so one of the two is enough.
    if (outcome.refresh)
        refresh();
    else
        showMonitor();
}

bool DebugDlg::enterInEdit() {
    // Enter reaches the dialog as IDOK, just like a click on that button; the focus tells them
    // apart, as a click moves it to the button.
    const HWND focus = GetFocus();
    for (const EnterAction& action : kEnterActions) {
        if (focus != getItem(action.edit)) continue;
        if (action.button) {
            monitorCommand(action.button);
        } else if (panel) {
            const std::string line = fieldText(IDC_CONSOLE_INPUT);
            // The line is read before the input is emptied, and carried out last because the
            // command may end the dialog.
            SetDlgItemTextA(dialogWindow, IDC_CONSOLE_INPUT, "");
            carryOut(panel->command(line));
        }
        // Enter counts as used even without a panel, so it doesn't close the debugger from one of
        // these edits.
        return true;
    }
    return false;
}

void DebugDlg::addBreakpoint() {
    BreakpointForm form;
    const LRESULT kind = SendDlgItemMessageA(dialogWindow, IDC_BP_KIND, CB_GETCURSEL, 0, 0);
    const LRESULT access = SendDlgItemMessageA(dialogWindow, IDC_BP_ACCESS, CB_GETCURSEL, 0, 0);
    // No selection gives -1, which becomes kind 0; the texts go to the panel as typed. The panel
    // is used unchecked here, since monitorCommand has already returned if there is none.
    form.kind = BreakpointForm::Kind(kind < 0 || kind > 2 ? 0 : kind);
    form.address = fieldText(IDC_BP_ADDRESS);
    form.end = fieldText(IDC_BP_END);
    form.line = fieldText(IDC_BP_LINE);
    form.cycle = fieldText(IDC_BP_CYCLE);
    form.access = kAccessBits[access < 0 || access > 2 ? 2 : access];
    form.value = fieldText(IDC_BP_VALUE);
    form.conditions = fieldText(IDC_BP_CONDITIONS);
    panel->addBreakpoint(form);
    showMonitor();
}

void DebugDlg::monitorCommand(int id) {
    if (!panel) return;
    switch (id) {
    case IDC_DISASM_GO:
        // On true the disassembly is read again; the showMonitor after it is needed for the other
        // case, where refresh isn't called.
        if (panel->disassembleFrom(fieldText(IDC_DISASM_ADDRESS))) refresh();
        showMonitor();
        break;
    case IDC_FOLLOW_PC:
        panel->followPc();
        refresh();
        break;
    case IDC_STEP_OVER: carryOut(panel->stepOver()); break;
    case IDC_STEP_OUT: carryOut(panel->stepOut()); break;
    case IDC_RUN_TO_CURSOR:
        // Starting from -1 searches from the top for the first selected row; if none is selected,
        // runToRow gets -1.
        carryOut(panel->runToRow(
            int(SendMessageA(disasmList.handle, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED))));
        break;
    case IDC_MEMORY_GO:
        panel->goToMemory(fieldText(IDC_MEMORY_ADDRESS));
        showMonitor();
        break;
    case IDC_POKE:
        // A byte written may be code in the listing or the stack.
        if (panel->editByte(fieldText(IDC_POKE_ADDRESS), fieldText(IDC_POKE_VALUE))) refresh();
        showMonitor();
        break;
    case IDC_RAM_UNDER_ROM:
        panel->setRamUnderRom(
            SendDlgItemMessageA(dialogWindow, IDC_RAM_UNDER_ROM, BM_GETCHECK, 0, 0) == BST_CHECKED);
        showMonitor();
        break;
    case IDC_BP_ADD: addBreakpoint(); break;
    case IDC_BP_REMOVE:
        // With no row selected the panel receives LB_ERR, which is -1.
        panel->removeBreakpointRow(
            int(SendDlgItemMessageA(dialogWindow, IDC_BP_LIST, LB_GETCURSEL, 0, 0)));
        showMonitor();
        break;
    default: break;
    }
}

INT_PTR DebugDlg::onInitDialog(HWND window, WPARAM, LPARAM) {
    // The list calls below send to these handles, so they come first.
    disasmList.handle = getItem(IDC_DISASM_LIST);
    stackList.handle = getItem(IDC_STACK_LIST);
    setSmallIcon(window);
    SetWindowTextA(window, debuggerTitle(cpu));

    disasmList.deleteAllItems();
    for (int i = 0; i < int(std::size(kDisasmColumns)); ++i)
        disasmList.insertColumn(i, kDisasmColumns[i].heading, LVCFMT_LEFT, kDisasmColumns[i].width,
                                i);
    for (int row = 0; row < kDisasmRows; ++row)
        disasmList.insertItem(row, kDisasmPlaceholder); // overwritten by the first refresh

    stackList.deleteAllItems();
    for (int i = 0; i < int(std::size(kStackColumns)); ++i)
        stackList.insertColumn(i, kStackColumns[i].heading, LVCFMT_LEFT, kStackColumns[i].width, i);
    for (int row = 0; row < kStackRows; ++row)
        stackList.insertItem(row, "");

    // Creates the panel, without which refresh returns at once; it must come before it.
    initMonitor();
    if (cpu) refresh();
    return 1;
}

INT_PTR DebugDlg::onCommand(HWND, WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDOK:
        if (!enterInEdit()) endOk(); // "Resume", also Enter outside the monitor's edits
        break;
    case IDCANCEL: endCancel(); break; // Esc or the close box
    case IDC_TRACE_OPCODE: trace(DebugTrace::opcode); break;
    case IDC_TRACE_CYCLE: trace(DebugTrace::cycle); break;
    case IDC_BP_KIND:
        if (HIWORD(wParam) == CBN_SELCHANGE) enableBreakpointFields();
        break;
    default:
        // BN_CLICKED keeps out other notifications, such as an edit's EN_CHANGE while the user
        // types, which arrive here with the edit's id.
        if (HIWORD(wParam) == BN_CLICKED) monitorCommand(LOWORD(wParam));
        break;
    }
    return 1; // the emulation is started again by whoever opened the dialog
}

void DebugDlg::refresh() {
    if (!panel) return;
    showView(panel->readView());
    showMonitor();
}

void DebugDlg::trace(DebugTrace step) {
    if (!panel) return;
    showView(panel->trace(step));
    // The step may have changed memory, so the monitor's half is shown again as well.
    showMonitor();
}

void DebugDlg::showView(const DebugView& view) {
    for (int row = 0; row < DebugView::kDisasmRows; ++row) {
        disasmList.setItemText(row, 0, view.disasm[row].address);
        disasmList.setItemText(row, 1, view.disasm[row].bytes);
        disasmList.setItemText(row, 2, view.disasm[row].text);
    }
    const HWND window = dialogWindow;
    SetDlgItemTextA(window, IDC_REG_A, view.a);
    SetDlgItemTextA(window, IDC_REG_X, view.x);
    SetDlgItemTextA(window, IDC_REG_Y, view.y);
    SetDlgItemTextA(window, IDC_REG_PC, view.pc);
    SetDlgItemTextA(window, IDC_REG_S, view.s);
    SetDlgItemTextA(window, IDC_REG_P, view.p);
    SetDlgItemTextA(window, IDC_OPCODE_CYCLE, view.opcodeCycle);
    // The order must match view.flags: entry 0 is the C box and entry 5 the N box.
    constexpr int kFlagBoxes[6] = {IDC_FLAG_C, IDC_FLAG_Z, IDC_FLAG_I,
                                   IDC_FLAG_D, IDC_FLAG_V, IDC_FLAG_N};
    for (int i = 0; i < 6; ++i)
        SendDlgItemMessageA(window, kFlagBoxes[i], BM_SETCHECK,
                            view.flags[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    for (int row = 0; row < DebugView::kStackRows; ++row) {
        stackList.setItemText(row, 0, view.stack[row].address);
        stackList.setItemText(row, 1, view.stack[row].value);
    }
    SetDlgItemTextA(window, IDC_LINE_CYCLE, view.lineCycle);
    SetDlgItemTextA(window, IDC_RASTER_LINE, view.rasterLine);
    SetDlgItemTextA(window, IDC_ROW_COUNTER, view.rowCounter);
    SetDlgItemTextA(window, IDC_BA_LOW, view.baLow);
}
