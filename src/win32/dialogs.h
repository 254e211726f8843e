// Modal dialogs from resource templates: a small framework that routes each
// window message to the handler a dialog registered for it, the About box
// and the debugger.
#pragma once
#include "host/debugview.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CPU6510;
class MonitorPanel;
struct ConsoleOutcome;

class CBaseDialog {
  public:
    // Handlers take the dialog window, wParam and lParam and return what the
    // dialog procedure returns.
    using Handler = INT_PTR (CBaseDialog::*)(HWND window, WPARAM wParam, LPARAM lParam);

    CBaseDialog(uint16_t templateId, HWND parentWindow);
    virtual ~CBaseDialog();
    CBaseDialog(const CBaseDialog&) = delete;
    CBaseDialog& operator=(const CBaseDialog&) = delete;

    // Brush (as the dialog procedure's result) or 0.
    virtual INT_PTR onCtlColorDlg(HWND window, HDC dc, HWND control);
    virtual INT_PTR onCtlColorStatic(HWND window, HDC dc, HWND control);
    virtual HWND getItem(int id);

    void addHandler(UINT message, Handler handler); // the first registration stays
    void doModal();                                 // returns when the dialog has ended
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void endOk();
    void endCancel();

  protected:
    // WM_CTLCOLORDLG / WM_CTLCOLORSTATIC as handlers: unpack, then the virtuals.
    INT_PTR ctlColorDlgMessage(HWND window, WPARAM wParam, LPARAM lParam);
    INT_PTR ctlColorStaticMessage(HWND window, WPARAM wParam, LPARAM lParam);

    std::map<UINT, Handler> handlers;
    std::map<UINT, Handler>::iterator lastLookup;
    uint16_t templateId;
    HWND parentWindow;
    INT_PTR ctlColorResult = 0;
};

// The dialog being shown and its window; one dialog at a time.
extern CBaseDialog* currentDialog;
extern HWND dialogWindow;

class AboutDlg : public CBaseDialog {
  public:
    explicit AboutDlg(HWND parentWindow);
    ~AboutDlg() override;
    INT_PTR onCtlColorDlg(HWND window, HDC dc, HWND control) override;
    INT_PTR onCtlColorStatic(HWND window, HDC dc, HWND control) override;

  private:
    INT_PTR onCommand(HWND window, WPARAM wParam, LPARAM lParam);
    INT_PTR onInitDialog(HWND window, WPARAM wParam, LPARAM lParam);
    void showView(const DebugView& view);
};

// A list-view control in report view.
class CReportList {
  public:
    int insertColumn(int index, const char* text, int format, int width, int subItem);
    int insertItem(int index, const char* text);
    bool setItemText(int item, int subItem, const char* text);
    bool deleteAllItems();

    HWND handle = nullptr;
};

class DebugDlg : public CBaseDialog {
  public:
    explicit DebugDlg(HWND parentWindow);
    ~DebugDlg() override;
    void setCpu(CPU6510* inspected) { cpu = inspected; }
    void refresh(); // every field from the machine
    void trace(DebugTrace step);

    CReportList disasmList;
    CReportList stackList;
    CPU6510* cpu = nullptr;

  private:
    INT_PTR onCommand(HWND window, WPARAM wParam, LPARAM lParam);
    INT_PTR onInitDialog(HWND window, WPARAM wParam, LPARAM lParam);
    void showView(const DebugView& view);
    // The monitor's half (host/monitorpanel.h).
    void initMonitor();
    void showMonitor(); // memory, breakpoints and transcript
    void carryOut(const ConsoleOutcome& outcome);
    bool enterInEdit(); // Enter in one of the monitor's edits: its action, not Resume
    void monitorCommand(int id);
    void addBreakpoint();
    void enableBreakpointFields();
    std::string fieldText(int id);
    std::unique_ptr<MonitorPanel> panel;
};
