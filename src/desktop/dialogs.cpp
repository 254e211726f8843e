/*
 * Builds the About box and the debugger as modal Qt dialogs. The debugger's widgets hold only what
 * is typed and shown: setCpu() makes a MonitorPanel for one CPU, the button and Enter handlers
 * hand it the text of the fields, and the answers are painted back. refresh() repaints everything,
 * while showMonitor() repaints just the memory, the breakpoints and the transcript; carryOut()
 * picks between them or closes the dialog. setCpu() has to come before doModal(), since without a
 * panel the handlers change nothing in the machine.
 */
#include "desktop/dialogs.h"

#include "desktop/appicon.h"
#include "host/apptext.h"
#include "host/debugview.h"
#include "host/monitorpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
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

// CustomizeWindowHint switches off the default title-bar set, so just the title, the system menu
// and the close button remain, with no minimise or maximise.
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint;

// Changes one role in a copy of the widget's palette and leaves the others. Without the auto-fill
// flag a child label would let its parent's background show through.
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
    // Read back after fill(), so the blue background set there survives when the text colour is
    // added.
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
    // Ties the dialog to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ---- Debugger ----

namespace {
// A table whose rows are all made here and never added or removed later; showView() only rewrites
// their texts. N comes from the column array, so headings and widths cannot get out of step with
// the column count.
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
        // A column given as 30 pixels whose heading measures 40 becomes max(30, 40 + 12) = 52
        // wide; one given as 80 stays 80.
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
    // Measured in digits of the font in use: with 8-pixel digits a 4-character field is 4 * 8 + 16
    // = 48 pixels wide.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters + 16);
    return edit;
}

void setText(QLineEdit* edit, const char* text) {
    edit->setText(QString::fromLatin1(text));
}

// The order must match DebugView::flags, because showView() sets check box i from flags[i] and the
// constructor labels it from this list.
constexpr const char* kFlagNames[6] = {"c", "z", "i", "d", "v", "n"};

ActionEdit* newActionEdit(int characters, const char* placeholder) {
    auto* edit = new ActionEdit;
    edit->setPlaceholderText(QString::fromLatin1(placeholder));
    // A count of 0 leaves the width to the layout, as for the conditions and the command line,
    // which take the room that is left.
    if (characters > 0)
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters +
                            16);
    return edit;
}

QPushButton* newButton(const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text));
    button->setAutoDefault(false); // Enter stays Resume's
    return button;
}

// Monospaced and read-only, `columns` characters wide and `rows` high.
QPlainTextEdit* newTextPane(int columns, int rows) {
    auto* pane = new QPlainTextEdit;
    pane->setReadOnly(true);
    pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QFontMetrics metrics(pane->font());
    pane->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * columns + 24);
    pane->setMinimumHeight(metrics.lineSpacing() * rows + 12);
    return pane;
}

std::string textOf(const QLineEdit* edit) {
    return edit->text().toStdString();
}
} // namespace

// Enter is consumed here when an action is set. QLineEdit would let the key travel on to the
// dialog, which would press its default button, Resume, and close the debugger in the middle of
// typing. Without an action the key takes that usual way.
void ActionEdit::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
        onEnter();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The initialiser list makes the widgets, most of them without a parent; the layouts below hand
// them to their group boxes and so to the dialog, which then deletes them. The handlers test
// `panel` because none exists until setCpu().
DebugDlg::DebugDlg(QWidget* parent)
    : QDialog(parent, kDialogFlags),
      disasm(newReportView(kDisasmColumns, DebugView::kDisasmRows, kDisasmPlaceholder, false)),
      stack(newReportView(kStackColumns, DebugView::kStackRows, "", true)), regA(newField(true, 4)),
      regX(newField(true, 4)), regY(newField(true, 4)), regPC(newField(true, 4)),
      regS(newField(true, 4)), regP(newField(true, 4)), opcodeCycle(newField(false, 4)),
      lineCycle(newField(false, 3)), rasterLine(newField(false, 3)), rowCounter(newField(false, 3)),
      baLow(newField(false, 3)), traceCycleButton(new QPushButton(QStringLiteral("Trace Cycle"))),
      traceOpcodeButton(new QPushButton(QStringLiteral("Trace Opcode"))),
      resumeButton(new QPushButton(QStringLiteral("Resume"))),
      disasmAddress(newActionEdit(6, "address")), disasmGoButton(newButton("Disassemble")),
      followPcButton(newButton("Follow PC")), stepOverButton(newButton("Step Over")),
      stepOutButton(newButton("Step Out")), runToCursorButton(newButton("Run to Cursor")),
      memoryView(newTextPane(48, MonitorPanel::kMemoryRows)),
      memoryAddress(newActionEdit(6, "address")), memoryGoButton(newButton("Go")),
      pokeAddress(newActionEdit(6, "address")), pokeValue(newActionEdit(3, "byte")),
      pokeButton(newButton("Poke")),
      ramUnderRom(new QCheckBox(QStringLiteral("RAM under ROM/I/O"))),
      breakpointList(new QListWidget), breakpointKind(new QComboBox),
      breakpointAccess(new QComboBox), breakpointAddress(newActionEdit(6, "address")),
      breakpointEnd(newActionEdit(6, "to")), breakpointLine(newActionEdit(4, "line")),
      breakpointCycle(newActionEdit(3, "cycle")), breakpointValue(newActionEdit(3, "=byte")),
      breakpointConditions(newActionEdit(0, "A=00 X=05")), addBreakpointButton(newButton("Add")),
      removeBreakpointButton(newButton("Remove")), consoleOutput(newTextPane(48, 10)),
      consoleInput(newActionEdit(0, "command (? lists them)")) {
    setWindowIcon(appIcon());
    // One height for each row plus one for the heading: with 10 rows of 18 pixels this is 18 * 11
    // + 8 = 206. The placeholder rows must already exist for sizeHintForRow(0) to measure.
    disasm->setMinimumHeight(disasm->sizeHintForRow(0) * (DebugView::kDisasmRows + 1) + 8);

    // CPU: the listing, the registers, the flags and the opcode cycle.
    auto* registers = new QGridLayout;
    QLineEdit* const registerFields[6] = {regA, regX, regY, regPC, regS, regP};
    const char* const registerNames[6] = {"A", "X", "Y", "PC", "S", "P"};
    // Row i pairs register i in grid columns 0 and 1 with flag i in columns 2 and 3. The two have
    // nothing to do with each other; they merely share the six rows.
    for (int i = 0; i < 6; ++i) {
        registers->addWidget(new QLabel(QString::fromLatin1(registerNames[i])), i, 0);
        registers->addWidget(registerFields[i], i, 1);
        flags[i] = new QCheckBox;
        registers->addWidget(new QLabel(QString::fromLatin1(kFlagNames[i])), i, 2);
        registers->addWidget(flags[i], i, 3);
    }
    registers->addWidget(new QLabel(QStringLiteral("Opcode Cycle")), 6, 0, 1, 2);
    registers->addWidget(opcodeCycle, 6, 2, 1, 2);
    // Row 7 is empty and takes the spare height, so the fields stay together at the top.
    registers->setRowStretch(7, 1);
    auto* cpuBox = new QGroupBox(QStringLiteral("CPU"));
    auto* cpuLayout = new QHBoxLayout(cpuBox);
    auto* listing = new QVBoxLayout;
    listing->addWidget(disasm, 1);
    auto* listingStart = new QHBoxLayout;
    listingStart->addWidget(disasmAddress);
    listingStart->addWidget(disasmGoButton);
    listingStart->addWidget(followPcButton);
    listingStart->addStretch(1);
    listing->addLayout(listingStart);
    cpuLayout->addLayout(listing, 1);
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

    // Memory: the view, where it starts, a byte to write.
    auto* memoryBox = new QGroupBox(QStringLiteral("Memory"));
    auto* memoryLayout = new QVBoxLayout(memoryBox);
    memoryLayout->addWidget(memoryView, 1);
    auto* memoryControls = new QHBoxLayout;
    memoryControls->addWidget(memoryAddress);
    memoryControls->addWidget(memoryGoButton);
    memoryControls->addSpacing(12);
    memoryControls->addWidget(pokeAddress);
    memoryControls->addWidget(pokeValue);
    memoryControls->addWidget(pokeButton);
    memoryControls->addStretch(1);
    memoryLayout->addLayout(memoryControls);
    memoryLayout->addWidget(ramUnderRom);

    // Breakpoints: the list and the form for a new one.
    for (const char* kind : kBreakpointKinds)
        breakpointKind->addItem(QString::fromLatin1(kind));
    // The position in this list is the value: addBreakpoint() uses the chosen index to look up
    // kAccessBits, so both tables must keep the same order.
    for (const char* kind : kAccessKinds)
        breakpointAccess->addItem(QString::fromLatin1(kind));
    breakpointAccess->setCurrentIndex(2);
    auto* breakpointBox = new QGroupBox(QStringLiteral("Breakpoints"));
    auto* breakpointLayout = new QVBoxLayout(breakpointBox);
    breakpointLayout->addWidget(breakpointList, 1);
    auto* where = new QHBoxLayout;
    where->addWidget(breakpointKind);
    where->addWidget(breakpointAddress);
    where->addWidget(breakpointEnd);
    where->addWidget(breakpointLine);
    where->addWidget(breakpointCycle);
    where->addStretch(1);
    breakpointLayout->addLayout(where);
    auto* what = new QHBoxLayout;
    what->addWidget(breakpointAccess);
    what->addWidget(breakpointValue);
    what->addWidget(breakpointConditions, 1);
    breakpointLayout->addLayout(what);
    auto* breakpointButtons = new QHBoxLayout;
    breakpointButtons->addStretch(1);
    breakpointButtons->addWidget(addBreakpointButton);
    breakpointButtons->addWidget(removeBreakpointButton);
    breakpointLayout->addLayout(breakpointButtons);

    // The command line: what was typed and answered, and the next command.
    auto* consoleBox = new QGroupBox(QStringLiteral("Command Line"));
    auto* consoleLayout = new QVBoxLayout(consoleBox);
    consoleLayout->addWidget(consoleOutput, 1);
    consoleLayout->addWidget(consoleInput);

    // The listing is read again only if the panel took the address. showMonitor() runs either way,
    // so the transcript is brought up to date after a refusal too.
    connect(disasmGoButton, &QPushButton::clicked, this, [this] {
        if (panel && panel->disassembleFrom(textOf(disasmAddress))) refresh();
        showMonitor();
    });
    // Goes through the button, so Enter and a click share one handler.
    disasmAddress->onEnter = [this] { disasmGoButton->click(); };
    connect(followPcButton, &QPushButton::clicked, this, [this] {
        if (panel) panel->followPc();
        refresh();
    });
    connect(stepOverButton, &QPushButton::clicked, this, [this] {
        if (panel) carryOut(panel->stepOver());
    });
    connect(stepOutButton, &QPushButton::clicked, this, [this] {
        if (panel) carryOut(panel->stepOut());
    });
    connect(runToCursorButton, &QPushButton::clicked, this, [this] {
        // With no row selected the index is -1, and runToRow() has to cope with it.
        if (panel) carryOut(panel->runToRow(disasm->indexOfTopLevelItem(disasm->currentItem())));
    });
    connect(memoryGoButton, &QPushButton::clicked, this, [this] {
        if (panel) panel->goToMemory(textOf(memoryAddress));
        showMonitor();
    });
    memoryAddress->onEnter = [this] { memoryGoButton->click(); };
    connect(pokeButton, &QPushButton::clicked, this, [this] {
        // A byte written may be code in the listing or the stack.
        if (panel && panel->editByte(textOf(pokeAddress), textOf(pokeValue))) refresh();
        showMonitor();
    });
    pokeAddress->onEnter = [this] { pokeButton->click(); };
    pokeValue->onEnter = [this] { pokeButton->click(); };
    connect(ramUnderRom, &QCheckBox::toggled, this, [this](bool on) {
        if (panel) panel->setRamUnderRom(on);
        showMonitor();
    });
    // Connected after the lists were filled, so adding the rows did not call
    // showBreakpointFields(); the call at the end of the wiring sets the first state instead.
    connect(breakpointKind, &QComboBox::currentIndexChanged, this,
            [this] { showBreakpointFields(); });
    connect(addBreakpointButton, &QPushButton::clicked, this, [this] { addBreakpoint(); });
    for (ActionEdit* field : {breakpointAddress, breakpointEnd, breakpointLine, breakpointCycle,
                              breakpointValue, breakpointConditions})
        field->onEnter = [this] { addBreakpoint(); };
    connect(removeBreakpointButton, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when nothing is selected, and the panel gets that value as it is.
        if (panel) panel->removeBreakpointRow(breakpointList->currentRow());
        showMonitor();
    });
    consoleInput->onEnter = [this] { runCommand(); };
    showBreakpointFields();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(stepOverButton);
    buttons->addWidget(stepOutButton);
    buttons->addWidget(runToCursorButton);
    buttons->addStretch(1);
    buttons->addWidget(traceCycleButton);
    buttons->addWidget(traceOpcodeButton);
    buttons->addWidget(resumeButton);
    resumeButton->setDefault(true); // Enter resumes
    // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus.
    // newButton() turns that off for the others; these two were made directly.
    traceCycleButton->setAutoDefault(false);
    traceOpcodeButton->setAutoDefault(false);
    connect(resumeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(traceOpcodeButton, &QPushButton::clicked, this, [this] { trace(false); });
    connect(traceCycleButton, &QPushButton::clicked, this, [this] { trace(true); });

    auto* top = new QHBoxLayout;
    top->addWidget(cpuBox, 1);
    top->addWidget(stackBox);
    top->addWidget(breakpointBox);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(memoryBox, 1);
    bottom->addWidget(consoleBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(vicBox);
    layout->addLayout(bottom, 1);
    layout->addLayout(buttons);
}

// Defined here, where MonitorPanel is a complete type, as deleting `panel` requires.
DebugDlg::~DebugDlg() = default;

// Replaces the panel, so whatever the old one held is gone. A null CPU leaves no panel, and the
// dialog then shows just its title and empty fields.
void DebugDlg::setCpu(CPU6510* inspected) {
    cpu = inspected;
    panel = cpu ? std::make_unique<MonitorPanel>(*cpu) : nullptr;
    if (panel) {
        // The box is being set from the panel. Unblocked, its toggled handler would write the same
        // value back and redraw the monitor before the dialog is even shown.
        const QSignalBlocker block(ramUnderRom);
        ramUnderRom->setChecked(panel->ramUnderRom());
        ramUnderRom->setVisible(panel->hasRamUnderRom());
        // Raster positions are the C64's; the 1541's list does not offer them.
        if (auto* kinds = qobject_cast<QStandardItemModel*>(breakpointKind->model()))
            kinds->item(BreakpointForm::RASTER)->setEnabled(panel->which == MonitorCpu::C64);
    }
}

// Fills the views first, so the dialog opens with current values, then blocks until it is closed
// by Resume, by a command that resumes, or by the close button.
int DebugDlg::doModal() {
    refresh();
    return exec();
}

// The title is set even without a panel; the rest needs one.
void DebugDlg::refresh() {
    setWindowTitle(QString::fromLatin1(debuggerTitle(cpu)));
    if (!panel) return;
    showView(panel->readView());
    showMonitor();
}

// Runs one cycle or one opcode through the panel and shows the view it returns. The dialog stays
// open, unlike with stepOver() and its kind, whose outcome may close it.
void DebugDlg::trace(bool singleCycle) {
    if (!panel) return;
    showView(panel->trace(singleCycle ? DebugTrace::cycle : DebugTrace::opcode));
    showMonitor();
}

void DebugDlg::showMonitor() {
    if (!panel) return;
    memoryView->setPlainText(QString::fromLatin1(panel->memoryText()));
    // clear() loses the selection, so the row is remembered and then clamped. Removing the last of
    // 5 rows gives min(4, 3) = 3, the new last one; an emptied list gives -1, which selects
    // nothing.
    const int selected = breakpointList->currentRow();
    breakpointList->clear();
    for (const std::string& row : panel->breakpointRows())
        breakpointList->addItem(QString::fromStdString(row));
    breakpointList->setCurrentRow(std::min(selected, breakpointList->count() - 1));
    const QString transcript = QString::fromLatin1(panel->transcript());
    // setPlainText() would drop the user's text selection and scroll position, so an unchanged
    // transcript is left alone. A changed one is scrolled to its end, where the newest answer
    // stands.
    if (consoleOutput->toPlainText() != transcript) {
        consoleOutput->setPlainText(transcript);
        consoleOutput->verticalScrollBar()->setValue(consoleOutput->verticalScrollBar()->maximum());
    }
}

// Resuming wins over a redraw, since the dialog is about to close. Otherwise `refresh` asks for
// the CPU views as well, and without it the monitor parts are enough.
void DebugDlg::carryOut(const ConsoleOutcome& outcome) {
    if (outcome.resume) {
        accept(); // whoever opened the debugger lets the machine run on
        return;
    }
    if (outcome.refresh)
        refresh();
    else
        showMonitor();
}

void DebugDlg::runCommand() {
    if (!panel) return;
    // Copied before the field is cleared. Clearing comes first so that the field is ready for the
    // next command whatever the outcome does.
    const std::string line = textOf(consoleInput);
    consoleInput->clear();
    carryOut(panel->command(line));
}

void DebugDlg::addBreakpoint() {
    if (!panel) return;
    BreakpointForm form;
    // The list index is cast straight to the kind, so kBreakpointKinds must follow the order of
    // BreakpointForm::Kind. An index of -1, no choice, counts as the first kind.
    form.kind = BreakpointForm::Kind(std::max(0, breakpointKind->currentIndex()));
    // Hidden fields are read as well and may still hold text typed for another kind. Nothing is
    // cleared afterwards, so a similar breakpoint can be added by changing one field.
    form.address = textOf(breakpointAddress);
    form.end = textOf(breakpointEnd);
    form.line = textOf(breakpointLine);
    form.cycle = textOf(breakpointCycle);
    form.access = kAccessBits[std::max(0, breakpointAccess->currentIndex())];
    form.value = textOf(breakpointValue);
    form.conditions = textOf(breakpointConditions);
    panel->addBreakpoint(form);
    showMonitor();
}

// Only the fields of the chosen kind; raster positions are the C64's.
void DebugDlg::showBreakpointFields() {
    // ACCESS shows the address, its end, the access and the value; RASTER shows the line and the
    // cycle; a kind that is neither shows the address alone. The conditions are not touched here
    // and stay visible for all of them.
    const int kind = breakpointKind->currentIndex();
    breakpointAddress->setVisible(kind != BreakpointForm::RASTER);
    breakpointEnd->setVisible(kind == BreakpointForm::ACCESS);
    breakpointLine->setVisible(kind == BreakpointForm::RASTER);
    breakpointCycle->setVisible(kind == BreakpointForm::RASTER);
    breakpointAccess->setVisible(kind == BreakpointForm::ACCESS);
    breakpointValue->setVisible(kind == BreakpointForm::ACCESS);
}

// Writes into the rows made by newReportView(). The loops use the same row constants as the
// constructor, so topLevelItem() finds an item each time; changing a count in one place alone
// would give a null item here.
void DebugDlg::showView(const DebugView& view) {
    for (int row = 0; row < DebugView::kDisasmRows; ++row) {
        QTreeWidgetItem* item = disasm->topLevelItem(row);
        item->setText(0, QString::fromLatin1(view.disasm[row].address));
        item->setText(1, QString::fromLatin1(view.disasm[row].bytes));
        item->setText(2, QString::fromLatin1(view.disasm[row].text));
        // The marked row, the instruction about to run, also stands out.
        QFont font = disasm->font();
        font.setBold(view.disasm[row].address[0] == '>');
        for (int column = 0; column < 3; ++column)
            item->setFont(column, font);
    }
    setText(regA, view.a);
    setText(regX, view.x);
    setText(regY, view.y);
    setText(regPC, view.pc);
    setText(regS, view.s);
    setText(regP, view.p);
    setText(opcodeCycle, view.opcodeCycle);
    // Box i belongs to kFlagNames[i]. No handler is connected to these boxes, so setting them has
    // no effect beyond the display.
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
