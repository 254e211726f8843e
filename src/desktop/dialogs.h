// The dialogs: a small framework of modal dialogs laid out in dialog units
// (converted through the dialog font's metrics, so the proportions hold at
// any font size), the About box and the debugger. Qt's signals take the
// place of a message map: each control reports its id to onCommand.
#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class CPU6510;
class QPushButton;
class QTreeWidget;

class CBaseDialog : public QDialog {
    Q_OBJECT
  public:
    CBaseDialog(uint16_t templateId, QWidget* parentWindow);
    ~CBaseDialog() override;

    // Builds the controls and runs onInitDialog (once), then runs modally.
    int doModal();
    // The first half of doModal on its own: the dialog as it opens.
    void initDialog();
    void endOk() { done(1); }
    void endCancel() { done(2); }
    virtual QWidget* getItem(int id) const; // null for an unknown id
    // Presses a button as a click would.
    void command(int id) { onCommand(id); }
    void reject() override { onCommand(2); } // Esc and the close box

    uint16_t templateId;
    QWidget* parentWindow;

  protected:
    virtual void buildControls() = 0;
    virtual bool onInitDialog() = 0;
    virtual void onCommand(int id) = 0;
    // Colours of a static control (text or frame); the default leaves the
    // system's, with a transparent background behind text.
    virtual void onCtlColorStatic(QWidget* control, int id);

    // Dialog units to pixels: x by a quarter of the font's average character
    // width, y by an eighth of its height.
    QRect dialogRect(int x, int y, int width, int height) const;
    void setDialogSize(int width, int height);
    // Places a control with an id (0: none) at its dialog-unit rectangle.
    QWidget* place(int id, QWidget* control, int x, int y, int width, int height);
    QPushButton* addButton(int id, const char* text, int x, int y, int width, int height,
                           bool isDefault);
    void addLabel(const char* text, int x, int y, int width, int height);

  private:
    std::map<int, QWidget*> items;
    std::map<QWidget*, int> statics;
    bool initialised = false;
    // Widens the horizontal unit until every caption fits its control (a
    // wide system font must not clip texts laid out for a narrow one), then
    // lays everything out again.
    void fitCaptions();
    void layOut();

    struct Placed {
        QWidget* control;
        QRect units; // dialog units
    };
    std::vector<Placed> placed;
    QSize dialogUnits;
    int baseX = 6, baseY = 13; // dialog base units in pixels
};

// The dialog being shown; there is never more than one.
extern CBaseDialog* currentDialog;

// Dialog ids of the About box (template 104).
enum : int { IDC_ABOUT_TEXT = 1020, IDC_ABOUT_FRAME = 1021 };

class AboutDlg : public CBaseDialog {
    Q_OBJECT
  public:
    explicit AboutDlg(QWidget* parentWindow);
    ~AboutDlg() override = default;

  protected:
    void buildControls() override;
    bool onInitDialog() override;
    void onCommand(int id) override;
    void onCtlColorStatic(QWidget* control, int id) override;
};

// A list view in report view: rows of columns of text.
class CReportList {
  public:
    int insertColumn(int index, const QString& text, int width);
    int insertItem(int index, const QString& text);
    void setItemText(int item, int subItem, const QString& text);
    void deleteAllItems();
    QString itemText(int item, int subItem) const;
    int itemCount() const;

    QTreeWidget* handle = nullptr;
};

// Control ids of the debugger (template 103).
enum : int {
    IDC_DISASM = 1002,
    IDC_TRACE_OPCODE = 1004,
    IDC_REG_A = 1005,
    IDC_REG_X = 1006,
    IDC_REG_Y = 1007,
    IDC_REG_PC = 1008,
    IDC_REG_S = 1009,
    IDC_REG_P = 1010,
    IDC_FLAG_C = 1011, // then z, i, d, v, n
    IDC_STACK = 1017,
    IDC_LINE_CYCLE = 1018,
    IDC_RASTER = 1019,
    IDC_RC = 1020,
    IDC_TRACE_CYCLE = 1022,
    IDC_BA_LOW = 1023,
    IDC_OPCODE_CYCLE = 1025,
};

class DebugDlg : public CBaseDialog {
    Q_OBJECT
  public:
    explicit DebugDlg(QWidget* parentWindow);
    ~DebugDlg() override = default;

    void setCpu(CPU6510* inspected) { cpu = inspected; }
    void refresh(); // every field from the machine
    // The text of an edit box, the state of a flag box (for the tests and the eye).
    QString fieldText(int id) const;
    bool flagChecked(int id) const;

    CReportList disasmList;
    CReportList stackList;
    CPU6510* cpu = nullptr;

  protected:
    void buildControls() override;
    bool onInitDialog() override;
    void onCommand(int id) override;

  private:
    void setField(int id, const char* text);
};
