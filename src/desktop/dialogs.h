// The desktop's modal dialogs in Qt's own terms: the About box and the
// debugger, laid out by layouts, their controls typed members. The debugger
// shows the host-neutral view of a stopped CPU (host/debugview.h).
#pragma once
#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <memory>

class CPU6510;
class MonitorPanel;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
struct ConsoleOutcome;
struct DebugView;

class AboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDlg(QWidget* parent);
    int doModal() { return exec(); }

    QFrame* frame; // light-blue bezel
    QLabel* text;  // light blue on blue
    QPushButton* okButton;
};

// A line edit whose Enter carries out its own action instead of pressing
// the dialog's default button (Resume).
class ActionEdit : public QLineEdit {
  public:
    std::function<void()> onEnter;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DebugDlg : public QDialog {
    Q_OBJECT
  public:
    explicit DebugDlg(QWidget* parent);
    ~DebugDlg() override;

    void setCpu(CPU6510* inspected);
    int doModal();  // shows the CPU as it stands, then runs modally
    void refresh(); // every field from the machine
    void trace(bool singleCycle);

    CPU6510* cpu = nullptr;
    QTreeWidget* disasm;
    QTreeWidget* stack;
    QLineEdit *regA, *regX, *regY, *regPC, *regS, *regP;
    QLineEdit* opcodeCycle;
    QCheckBox* flags[6]; // C, Z, I, D, V, N
    QLineEdit *lineCycle, *rasterLine, *rowCounter, *baLow;
    QPushButton *traceCycleButton, *traceOpcodeButton, *resumeButton;
    // The monitor: listing start, steps, memory, breakpoints, command line.
    ActionEdit* disasmAddress;
    QPushButton *disasmGoButton, *followPcButton;
    QPushButton *stepOverButton, *stepOutButton, *runToCursorButton;
    QPlainTextEdit* memoryView;
    ActionEdit* memoryAddress;
    QPushButton* memoryGoButton;
    ActionEdit *pokeAddress, *pokeValue;
    QPushButton* pokeButton;
    QCheckBox* ramUnderRom; // C64 only
    QListWidget* breakpointList;
    QComboBox *breakpointKind, *breakpointAccess;
    ActionEdit *breakpointAddress, *breakpointEnd, *breakpointLine, *breakpointCycle,
        *breakpointValue, *breakpointConditions;
    QPushButton *addBreakpointButton, *removeBreakpointButton;
    QPlainTextEdit* consoleOutput;
    ActionEdit* consoleInput;

  private:
    void showView(const DebugView& view);
    void showMonitor(); // memory, breakpoints and transcript
    void carryOut(const ConsoleOutcome& outcome);
    void runCommand();
    void addBreakpoint();
    void showBreakpointFields();
    std::unique_ptr<MonitorPanel> panel;
};
