#include "dialogs.h"

#include "core/machine.h"
#include "cpu/cpu6510.h"
#include "host/apptext.h"
#include "host/debugview.h"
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

constexpr int kDisasmRows = DebugView::kDisasmRows;
constexpr int kStackRows = DebugView::kStackRows;

HICON programIcon() {
    return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_ORVANEL));
}

void setSmallIcon(HWND window) {
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(programIcon()));
}

void deleteBrush(HBRUSH& brush) {
    if (brush) DeleteObject(brush);
    brush = nullptr;
}
} // namespace

// ---- CBaseDialog ----

CBaseDialog::CBaseDialog(uint16_t templateId, HWND parentWindow)
    : lastLookup(handlers.end()), templateId(templateId), parentWindow(parentWindow) {
    currentDialog = this;
}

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
    if (!dialogWindow) dialogWindow = window; // the run's first message
    CBaseDialog* dialog = currentDialog;
    if (!dialog) return 0;
    dialog->lastLookup = dialog->handlers.find(message);
    if (dialog->lastLookup == dialog->handlers.end()) return 0; // the system's default
    return (dialog->*(dialog->lastLookup->second))(window, wParam, lParam);
}

void CBaseDialog::endOk() {
    EndDialog(dialogWindow, 1);
}

void CBaseDialog::endCancel() {
    EndDialog(dialogWindow, 2);
}

INT_PTR CBaseDialog::ctlColorDlgMessage(HWND window, WPARAM wParam, LPARAM lParam) {
    return onCtlColorDlg(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
}

INT_PTR CBaseDialog::ctlColorStaticMessage(HWND window, WPARAM wParam, LPARAM lParam) {
    return onCtlColorStatic(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
}

// ---- AboutDlg ----

AboutDlg::AboutDlg(HWND parentWindow) : CBaseDialog(IDD_ABOUT, parentWindow) {
    addHandler(WM_COMMAND, static_cast<Handler>(&AboutDlg::onCommand));
    addHandler(WM_INITDIALOG, static_cast<Handler>(&AboutDlg::onInitDialog));
    addHandler(WM_CTLCOLORDLG, &AboutDlg::ctlColorDlgMessage);
    addHandler(WM_CTLCOLORSTATIC, &AboutDlg::ctlColorStaticMessage);
}

AboutDlg::~AboutDlg() {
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
    if (!handle) return 0;
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT;
    column.fmt = format;
    column.pszText = const_cast<char*>(text);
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

INT_PTR DebugDlg::onInitDialog(HWND window, WPARAM, LPARAM) {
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

    if (cpu) refresh();
    return 1;
}

INT_PTR DebugDlg::onCommand(HWND, WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDOK: endOk(); break;         // "Resume", also Enter
    case IDCANCEL: endCancel(); break; // Esc or the close box
    case IDC_TRACE_OPCODE: trace(DebugTrace::opcode); break;
    case IDC_TRACE_CYCLE: trace(DebugTrace::cycle); break;
    default: break;
    }
    return 1; // the emulation is started again by whoever opened the dialog
}

void DebugDlg::refresh() {
    if (!cpu) return;
    DebugView view;
    readDebugView(*cpu, view);
    showView(view);
}

void DebugDlg::trace(DebugTrace step) {
    if (!cpu) return;
    DebugView view;
    traceAndReadDebugView(*cpu, step, view);
    showView(view);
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
