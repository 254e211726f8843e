// The desktop's modal dialogs in Qt's own terms: the About box and the
// debugger, laid out by layouts, their controls typed members. The debugger
// shows the host-neutral view of a stopped CPU (host/debugview.h).
#pragma once
#include <QDialog>

class CPU6510;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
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

class DebugDlg : public QDialog {
    Q_OBJECT
  public:
    explicit DebugDlg(QWidget* parent);

    void setCpu(CPU6510* inspected) { cpu = inspected; }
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

  private:
    void showView(const DebugView& view);
};
