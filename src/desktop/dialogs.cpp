#include "desktop/dialogs.h"

#include "desktop/appicon.h"
#include "host/apptext.h"
#include "host/debugview.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {
// The program's texts use CR LF line breaks; Qt's use LF.
QString dialogText(const char* text) {
    return QString::fromLatin1(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The C64's light blue and blue (colours 14 and 6).
const QColor kLightBlue(99, 80, 195);
const QColor kBlue(44, 27, 134);

constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint;

void fill(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
} // namespace

// ---- About box ----

AboutDlg::AboutDlg(QWidget* parent)
    : QDialog(parent, kDialogFlags), frame(new QFrame(this)), text(new QLabel(frame)),
      okButton(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowIcon(appIcon());
    setWindowTitle(QString::fromLatin1(kAboutCaption));

    // The text lies on the frame: blue field, light-blue bezel.
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fill(frame, QPalette::Window, kLightBlue);
    text->setText(dialogText(kAboutText));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    text->setMinimumSize(350, 160);
    fill(text, QPalette::Window, kBlue);
    QPalette textColour = text->palette();
    textColour.setColor(QPalette::WindowText, kLightBlue);
    text->setPalette(textColour);
    auto* inFrame = new QVBoxLayout(frame);
    inFrame->setContentsMargins(16, 24, 16, 24);
    inFrame->addWidget(text);

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(okButton, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ---- Debugger ----

namespace {
template <size_t N>
QTreeWidget* newReportView(const DebugColumn (&columns)[N], int rows, const char* rowText,
                           bool scrollBars) {
    auto* view = new QTreeWidget;
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->header()->setSectionsClickable(false); // no sort header
    view->header()->setStretchLastSection(false);
    if (!scrollBars) {
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    view->setColumnCount(int(N));
    int width = 0;
    for (size_t i = 0; i < N; ++i) {
        const QString heading = QString::fromLatin1(columns[i].heading);
        view->headerItem()->setText(int(i), heading);
        view->headerItem()->setTextAlignment(int(i), Qt::AlignLeft);
        // At least as wide as the heading in the font in use.
        const int column = std::max(columns[i].width,
                                    view->header()->fontMetrics().horizontalAdvance(heading) + 12);
        view->setColumnWidth(int(i), column);
        width += column;
    }
    for (int row = 0; row < rows; ++row)
        view->addTopLevelItem(new QTreeWidgetItem(QStringList(QString::fromLatin1(rowText))));
    view->setMinimumWidth(
        width + (scrollBars ? view->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0) + 4);
    return view;
}

QLineEdit* newField(bool readOnly, int characters) {
    auto* edit = new QLineEdit;
    edit->setReadOnly(readOnly);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters + 16);
    return edit;
}

void setText(QLineEdit* edit, const char* text) {
    edit->setText(QString::fromLatin1(text));
}

constexpr const char* kFlagNames[6] = {"c", "z", "i", "d", "v", "n"};
} // namespace

DebugDlg::DebugDlg(QWidget* parent)
    : QDialog(parent, kDialogFlags),
      disasm(newReportView(kDisasmColumns, DebugView::kDisasmRows, kDisasmPlaceholder, false)),
      stack(newReportView(kStackColumns, DebugView::kStackRows, "", true)), regA(newField(true, 4)),
      regX(newField(true, 4)), regY(newField(true, 4)), regPC(newField(true, 4)),
      regS(newField(true, 4)), regP(newField(true, 4)), opcodeCycle(newField(false, 4)),
      lineCycle(newField(false, 3)), rasterLine(newField(false, 3)), rowCounter(newField(false, 3)),
      baLow(newField(false, 3)), traceCycleButton(new QPushButton(QStringLiteral("Trace Cycle"))),
      traceOpcodeButton(new QPushButton(QStringLiteral("Trace Opcode"))),
      resumeButton(new QPushButton(QStringLiteral("Resume"))) {
    setWindowIcon(appIcon());
    disasm->setMinimumHeight(disasm->sizeHintForRow(0) * (DebugView::kDisasmRows + 1) + 8);

    // CPU: the listing, the registers, the flags and the opcode cycle.
    auto* registers = new QGridLayout;
    QLineEdit* const registerFields[6] = {regA, regX, regY, regPC, regS, regP};
    const char* const registerNames[6] = {"A", "X", "Y", "PC", "S", "P"};
    for (int i = 0; i < 6; ++i) {
        registers->addWidget(new QLabel(QString::fromLatin1(registerNames[i])), i, 0);
        registers->addWidget(registerFields[i], i, 1);
        flags[i] = new QCheckBox;
        registers->addWidget(new QLabel(QString::fromLatin1(kFlagNames[i])), i, 2);
        registers->addWidget(flags[i], i, 3);
    }
    registers->addWidget(new QLabel(QStringLiteral("Opcode Cycle")), 6, 0, 1, 2);
    registers->addWidget(opcodeCycle, 6, 2, 1, 2);
    registers->setRowStretch(7, 1);
    auto* cpuBox = new QGroupBox(QStringLiteral("CPU"));
    auto* cpuLayout = new QHBoxLayout(cpuBox);
    cpuLayout->addWidget(disasm, 1);
    cpuLayout->addLayout(registers);

    auto* stackBox = new QGroupBox(QStringLiteral("Stack"));
    (new QVBoxLayout(stackBox))->addWidget(stack);

    // VIC: where the raster stands.
    auto* vicBox = new QGroupBox(QStringLiteral("VIC"));
    auto* vicLayout = new QHBoxLayout(vicBox);
    const std::pair<const char*, QLineEdit*> vicFields[4] = {{"Line Cycle [0 - 62]", lineCycle},
                                                             {"Raster #", rasterLine},
                                                             {"RC", rowCounter},
                                                             {"BA Low", baLow}};
    for (const auto& [label, field] : vicFields) {
        vicLayout->addWidget(new QLabel(QString::fromLatin1(label)));
        vicLayout->addWidget(field);
        vicLayout->addSpacing(12);
    }
    vicLayout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(traceCycleButton);
    buttons->addWidget(traceOpcodeButton);
    buttons->addWidget(resumeButton);
    resumeButton->setDefault(true); // Enter resumes
    traceCycleButton->setAutoDefault(false);
    traceOpcodeButton->setAutoDefault(false);
    connect(resumeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(traceOpcodeButton, &QPushButton::clicked, this, [this] { trace(false); });
    connect(traceCycleButton, &QPushButton::clicked, this, [this] { trace(true); });

    auto* top = new QHBoxLayout;
    top->addWidget(cpuBox, 1);
    top->addWidget(stackBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(vicBox);
    layout->addLayout(buttons);
}

int DebugDlg::doModal() {
    refresh();
    return exec();
}

void DebugDlg::refresh() {
    setWindowTitle(QString::fromLatin1(debuggerTitle(cpu)));
    if (!cpu) return;
    DebugView view;
    readDebugView(*cpu, view);
    showView(view);
}

void DebugDlg::trace(bool singleCycle) {
    if (!cpu) return;
    DebugView view;
    traceAndReadDebugView(*cpu, singleCycle ? DebugTrace::cycle : DebugTrace::opcode, view);
    showView(view);
}

void DebugDlg::showView(const DebugView& view) {
    for (int row = 0; row < DebugView::kDisasmRows; ++row) {
        QTreeWidgetItem* item = disasm->topLevelItem(row);
        item->setText(0, QString::fromLatin1(view.disasm[row].address));
        item->setText(1, QString::fromLatin1(view.disasm[row].bytes));
        item->setText(2, QString::fromLatin1(view.disasm[row].text));
    }
    setText(regA, view.a);
    setText(regX, view.x);
    setText(regY, view.y);
    setText(regPC, view.pc);
    setText(regS, view.s);
    setText(regP, view.p);
    setText(opcodeCycle, view.opcodeCycle);
    for (int i = 0; i < 6; ++i)
        flags[i]->setChecked(view.flags[i]);
    for (int row = 0; row < DebugView::kStackRows; ++row) {
        QTreeWidgetItem* item = stack->topLevelItem(row);
        item->setText(0, QString::fromLatin1(view.stack[row].address));
        item->setText(1, QString::fromLatin1(view.stack[row].value));
    }
    setText(lineCycle, view.lineCycle);
    setText(rasterLine, view.rasterLine);
    setText(rowCounter, view.rowCounter);
    setText(baLow, view.baLow);
}
