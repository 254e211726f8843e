#include "desktop/dialogs.h"

#include "core/machine.h"
#include "cpu/cpu6510.h"
#include "desktop/appicon.h"
#include "host/apptext.h"
#include "host/debugview.h"
#include "video/vic.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

CBaseDialog* currentDialog = nullptr;

namespace {
// The system's dialog texts use CR LF line breaks; Qt's use LF.
QString dialogText(const char* text) {
    return QString::fromLatin1(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The C64's light blue and blue (colours 14 and 6).
const QColor kLightBlue(99, 80, 195);
const QColor kBlue(44, 27, 134);
} // namespace

// ---- CBaseDialog ----

CBaseDialog::CBaseDialog(uint16_t id, QWidget* parent)
    : QDialog(parent), templateId(id), parentWindow(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const QFontMetrics metrics(font());
    // The average width of the alphabet, rounded as the system rounds it.
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX = std::max(1, (alphabet / 26 + 1) / 2);
    baseY = std::max(1, metrics.height());
    currentDialog = this;
}

CBaseDialog::~CBaseDialog() {
    if (currentDialog == this) currentDialog = nullptr;
}

void CBaseDialog::initDialog() {
    if (initialised) return;
    initialised = true;
    buildControls();
    onInitDialog();
    fitCaptions();
    for (auto& [control, id] : statics)
        onCtlColorStatic(control, id);
}

int CBaseDialog::doModal() {
    initDialog();
    return exec();
}

QWidget* CBaseDialog::getItem(int id) const {
    auto it = items.find(id);
    return it == items.end() ? nullptr : it->second;
}

void CBaseDialog::onCtlColorStatic(QWidget* control, int) {
    control->setAutoFillBackground(false); // text on the dialog's own background
}

QRect CBaseDialog::dialogRect(int x, int y, int width, int height) const {
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

void CBaseDialog::setDialogSize(int width, int height) {
    dialogUnits = QSize(width, height);
    setFixedSize(dialogRect(0, 0, width, height).size());
}

void CBaseDialog::layOut() {
    for (const Placed& p : placed)
        p.control->setGeometry(
            dialogRect(p.units.x(), p.units.y(), p.units.width(), p.units.height()));
    setDialogSize(dialogUnits.width(), dialogUnits.height());
}

void CBaseDialog::fitCaptions() {
    int needed = baseX;
    for (const Placed& p : placed) {
        const QFontMetrics metrics(p.control->font());
        int textWidth = 0;
        if (auto* label = qobject_cast<QLabel*>(p.control); label && !label->wordWrap())
            textWidth = metrics.horizontalAdvance(label->text()) + 2;
        else if (auto* button = qobject_cast<QPushButton*>(p.control))
            textWidth = metrics.horizontalAdvance(button->text()) + 12;
        else if (auto* box = qobject_cast<QGroupBox*>(p.control))
            textWidth = metrics.horizontalAdvance(box->title()) + 16;
        if (textWidth > 0 && p.units.width() > 0)
            needed = std::max(needed, (textWidth * 4 + p.units.width() - 1) / p.units.width());
    }
    if (needed == baseX) return;
    baseX = needed;
    layOut();
}

QWidget* CBaseDialog::place(int id, QWidget* control, int x, int y, int width, int height) {
    control->setGeometry(dialogRect(x, y, width, height));
    placed.push_back({control, QRect(x, y, width, height)});
    if (id != 0) items[id] = control;
    if (qobject_cast<QLabel*>(control) ||
        (qobject_cast<QFrame*>(control) && !qobject_cast<QAbstractScrollArea*>(control)))
        statics[control] = id;
    return control;
}

QPushButton* CBaseDialog::addButton(int id, const char* text, int x, int y, int width, int height,
                                    bool isDefault) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setDefault(isDefault);
    button->setAutoDefault(isDefault); // Enter always means the default button
    place(id, button, x, y, width, height);
    connect(button, &QPushButton::clicked, this, [this, id] { onCommand(id); });
    return button;
}

void CBaseDialog::addLabel(const char* text, int x, int y, int width, int height) {
    place(0, new QLabel(QString::fromLatin1(text), this), x, y, width, height);
}

// ---- AboutDlg ----

AboutDlg::AboutDlg(QWidget* parent) : CBaseDialog(104, parent) {}

void AboutDlg::buildControls() {
    setWindowTitle(QStringLiteral("About Orvanel"));
    setDialogSize(270, 174);
    addButton(1, "OK", 115, 153, 50, 14, true);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    place(IDC_ABOUT_FRAME, frame, 7, 7, 256, 144);
    auto* text = new QLabel(this);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    place(IDC_ABOUT_TEXT, text, 19, 25, 232, 106);
}

bool AboutDlg::onInitDialog() {
    setWindowIcon(appIcon());
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    auto* label = static_cast<QLabel*>(getItem(IDC_ABOUT_TEXT));
    label->setText(dialogText(kAboutText));
    // The text box lies on the frame: blue field, light-blue bezel.
    label->raise();
    return true;
}

void AboutDlg::onCommand(int id) {
    if (id == 1) endOk();
    if (id == 2) endCancel();
}

void AboutDlg::onCtlColorStatic(QWidget* control, int id) {
    QPalette palette = control->palette();
    if (id == IDC_ABOUT_TEXT) {
        palette.setColor(QPalette::WindowText, kLightBlue);
        palette.setColor(QPalette::Window, kBlue);
    } else if (id == IDC_ABOUT_FRAME) {
        palette.setColor(QPalette::Window, kLightBlue);
    } else {
        CBaseDialog::onCtlColorStatic(control, id);
        return;
    }
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

// ---- CReportList ----

int CReportList::insertColumn(int index, const QString& text, int width) {
    if (!handle) return 0;
    const int count = std::max(handle->columnCount(), index + 1);
    handle->setColumnCount(count);
    handle->headerItem()->setText(index, text);
    handle->headerItem()->setTextAlignment(index, Qt::AlignLeft);
    // At least as wide as the heading in the font in use.
    const int heading = handle->header()->fontMetrics().horizontalAdvance(text) + 12;
    if (width != -1) handle->setColumnWidth(index, std::max(width, heading));
    return index;
}

int CReportList::insertItem(int index, const QString& text) {
    if (!handle) return 0;
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    index = std::clamp(index, 0, handle->topLevelItemCount());
    handle->insertTopLevelItem(index, item);
    return index;
}

void CReportList::setItemText(int item, int subItem, const QString& text) {
    if (!handle) return;
    if (QTreeWidgetItem* row = handle->topLevelItem(item)) row->setText(subItem, text);
}

void CReportList::deleteAllItems() {
    if (handle) handle->clear();
}

QString CReportList::itemText(int item, int subItem) const {
    QTreeWidgetItem* row = handle ? handle->topLevelItem(item) : nullptr;
    return row ? row->text(subItem) : QString();
}

int CReportList::itemCount() const {
    return handle ? handle->topLevelItemCount() : 0;
}

// ---- DebugDlg ----

namespace {
QTreeWidget* newReportView(QWidget* parent, bool scrollBars) {
    auto* view = new QTreeWidget(parent);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->header()->setSectionsClickable(false); // no sort header
    view->header()->setStretchLastSection(false);
    if (!scrollBars) {
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return view;
}

QLineEdit* newEdit(QWidget* parent, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(readOnly);
    return edit;
}

constexpr const char* kFlagNames[6] = {"c", "z", "i", "d", "v", "n"};
constexpr int kRegisterRows[6] = {18, 33, 48, 63, 78, 93};
constexpr int kRegisterLabelRows[6] = {20, 34, 49, 64, 80, 96};
constexpr const char* kRegisterNames[6] = {"A", "X", "Y", "PC", "S", "P"};
constexpr int kDisasmRows = DebugView::kDisasmRows;
} // namespace

DebugDlg::DebugDlg(QWidget* parent) : CBaseDialog(103, parent) {}

void DebugDlg::buildControls() {
    setWindowTitle(QStringLiteral("Dialog"));
    setDialogSize(397, 264);
    // The group boxes go first, beneath the controls they surround, so they
    // never take the controls' clicks.
    place(0, new QGroupBox(QStringLiteral("Stack"), this), 319, 7, 71, 179);
    place(0, new QGroupBox(QStringLiteral("CPU"), this), 7, 7, 306, 179);
    place(0, new QGroupBox(QStringLiteral("VIC"), this), 7, 189, 383, 50);

    addButton(1, "Resume", 340, 244, 50, 13, true);
    place(IDC_DISASM, newReportView(this, false), 12, 17, 192, 162);
    addButton(IDC_TRACE_OPCODE, "Trace Opcode", 286, 244, 50, 13, false);
    for (int i = 0; i < 6; ++i)
        addLabel(kRegisterNames[i], 213, kRegisterLabelRows[i], 10, 8);
    for (int i = 0; i < 6; ++i)
        place(IDC_REG_A + i, newEdit(this, true), 225, kRegisterRows[i], 40, 14);
    for (int i = 0; i < 6; ++i)
        place(IDC_FLAG_C + i, new QCheckBox(this), 288, 19 + 10 * i, 13, 10);
    for (int i = 0; i < 6; ++i)
        addLabel(kFlagNames[i], 278, 19 + 10 * i, 8, 8);
    place(IDC_STACK, newReportView(this, true), 326, 17, 59, 162);
    place(IDC_LINE_CYCLE, newEdit(this, false), 80, 202, 29, 12);
    addLabel("Line Cycle [0 - 62]", 15, 205, 62, 11);
    place(IDC_RASTER, newEdit(this, false), 157, 202, 29, 12);
    addLabel("Raster #", 123, 205, 30, 11);
    place(IDC_RC, newEdit(this, false), 228, 202, 29, 12);
    addLabel("RC", 206, 205, 16, 11);
    addButton(IDC_TRACE_CYCLE, "Trace Cycle", 222, 244, 59, 13, false);
    place(IDC_BA_LOW, newEdit(this, false), 317, 202, 29, 12);
    addLabel("BA Low", 285, 205, 24, 11);
    addLabel("Opcode Cycle", 215, 115, 45, 8);
    place(IDC_OPCODE_CYCLE, newEdit(this, false), 266, 111, 37, 14);
}

bool DebugDlg::onInitDialog() {
    disasmList.handle = static_cast<QTreeWidget*>(getItem(IDC_DISASM));
    stackList.handle = static_cast<QTreeWidget*>(getItem(IDC_STACK));
    setWindowIcon(appIcon());
    setWindowTitle(QStringLiteral("Debugger"));

    disasmList.deleteAllItems();
    disasmList.insertColumn(0, QStringLiteral("Address"), 50);
    disasmList.insertColumn(1, QStringLiteral("OpCode"), 70);
    disasmList.insertColumn(2, QStringLiteral("ASM"), 150);
    for (int row = 0; row < kDisasmRows; ++row)
        disasmList.insertItem(row, QStringLiteral("TEST"));

    stackList.deleteAllItems();
    stackList.insertColumn(0, QStringLiteral("Address"), 40);
    stackList.insertColumn(1, QStringLiteral("Data"), 30);
    for (int row = 0; row < 256; ++row)
        stackList.insertItem(row, QString());

    if (cpu) refresh();
    return true;
}

void DebugDlg::onCommand(int id) {
    switch (id) {
    case 1: endOk(); break;
    case 2: endCancel(); break;
    case IDC_TRACE_OPCODE:
        if (cpu) {
            theApp.debugStep(*cpu, false);
            refresh();
        }
        break;
    case IDC_TRACE_CYCLE:
        if (cpu) {
            theApp.debugStep(*cpu, true);
            refresh();
        }
        break;
    default: break;
    }
}

void DebugDlg::setField(int id, const char* text) {
    if (auto* edit = qobject_cast<QLineEdit*>(getItem(id)))
        edit->setText(QString::fromLatin1(text));
}

QString DebugDlg::fieldText(int id) const {
    auto* edit = qobject_cast<QLineEdit*>(getItem(id));
    return edit ? edit->text() : QString();
}

bool DebugDlg::flagChecked(int id) const {
    auto* box = qobject_cast<QCheckBox*>(getItem(id));
    return box && box->isChecked();
}

void DebugDlg::refresh() {
    if (!cpu) return;
    DebugView view;
    readDebugView(*cpu, view);
    for (int row = 0; row < DebugView::kDisasmRows; ++row) {
        disasmList.setItemText(row, 0, QString::fromLatin1(view.disasm[row].address));
        disasmList.setItemText(row, 1, QString::fromLatin1(view.disasm[row].bytes));
        disasmList.setItemText(row, 2, QString::fromLatin1(view.disasm[row].text));
    }
    setField(IDC_REG_A, view.a);
    setField(IDC_REG_X, view.x);
    setField(IDC_REG_Y, view.y);
    setField(IDC_REG_PC, view.pc);
    setField(IDC_REG_S, view.s);
    setField(IDC_REG_P, view.p);
    setField(IDC_OPCODE_CYCLE, view.opcodeCycle);
    for (int i = 0; i < 6; ++i)
        if (auto* box = qobject_cast<QCheckBox*>(getItem(IDC_FLAG_C + i)))
            box->setChecked(view.flags[i]);
    for (int row = 0; row < DebugView::kStackRows; ++row) {
        stackList.setItemText(row, 0, QString::fromLatin1(view.stack[row].address));
        stackList.setItemText(row, 1, QString::fromLatin1(view.stack[row].value));
    }
    setField(IDC_LINE_CYCLE, view.lineCycle);
    setField(IDC_RASTER, view.rasterLine);
    setField(IDC_RC, view.rowCounter);
    setField(IDC_BA_LOW, view.baLow);
}
