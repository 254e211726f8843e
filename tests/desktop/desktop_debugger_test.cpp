// The debugger's rows after its trace buttons, for a known program placed
// in RAM.
#include "desktop_fixture.h"

#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "desktop/dialogs.h"
#include "drive/cpu1541.h"
#include "video/vic.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
constexpr uint16_t kProgram = 0xC000, kSpin = 0xC100;
// LDX #$05 / LDA $D020 / NOP / JMP $C000
constexpr uint8_t kProgramBytes[] = {0xA2, 0x05, 0xAD, 0x20, 0xD0, 0xEA, 0x4C, 0x00, 0xC0};

// Puts the C64 CPU in front of the opcode at `address`.
void aimCpu(uint16_t address) {
    cpuC64.pc = address;
    cpuC64.microOp = MicroOp::Fetch;
    cpuC64.p = 0x24; // interrupts masked
}
} // namespace

class DesktopDebuggerTest : public QObject {
    Q_OBJECT

    struct Row {
        const char* address;
        const char* bytes;
        const char* text;
    };
    static void compareRow(const DebugDlg& dlg, int row, const Row& expected) {
        const QTreeWidgetItem* item = dlg.disasm->topLevelItem(row);
        QCOMPARE(item->text(0), QString::fromLatin1(expected.address));
        QCOMPARE(item->text(1), QString::fromLatin1(expected.bytes));
        QCOMPARE(item->text(2), QString::fromLatin1(expected.text));
    }

  private slots:
    void initTestCase() {
        useVirtualClock();
        theApp.resetMachine();
        // A quiet machine: no bad lines, sprites or interrupts to stall or
        // divert the CPU between the steps.
        cpuC64.write(0xD011, 0x00);
        cpuC64.write(0xD015, 0x00);
        cpuC64.write(0xD01A, 0x00);
        cpuC64.write(0xDC0D, 0x7F);
        cpuC64.write(0xDD0D, 0x7F);
        std::copy(std::begin(kProgramBytes), std::end(kProgramBytes), c64Ram + kProgram);
        const uint8_t spin[] = {0x4C, uint8_t(kSpin & 0xFF), uint8_t(kSpin >> 8)};
        std::copy(std::begin(spin), std::end(spin), c64Ram + kSpin);
        // Spin past the frame wrap, so that no bad line is pending.
        aimCpu(kSpin);
        const uint16_t startLine = vic.rasterLine;
        while (vic.rasterLine == startLine || vic.rasterLine != 1)
            theApp.clockStep();
        aimCpu(kProgram);
    }

    void traceStepsShowTheNextInstructions() {
        DebugDlg dlg(nullptr);
        dlg.setCpu(&cpuC64);
        dlg.refresh();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Debugger - C64"));
        QCOMPARE(dlg.disasm->topLevelItemCount(), 16);
        QCOMPARE(dlg.stack->topLevelItemCount(), 256);
        QCOMPARE(dlg.stack->topLevelItem(0)->text(0), QStringLiteral("01FF"));
        QCOMPARE(dlg.stack->topLevelItem(255)->text(0), QStringLiteral("0100"));

        dlg.traceOpcodeButton->click(); // LDX runs; LDA's opcode is fetched
        compareRow(dlg, 0, {">C002", "AD 20 D0 ", "LDA $D020"}); // marked: next to run
        compareRow(dlg, 1, {"C005 ", "EA ", "NOP"});
        compareRow(dlg, 2, {"C006 ", "4C 00 C0 ", "JMP $C000"});
        QCOMPARE(dlg.regX->text(), QStringLiteral("05"));
        QCOMPARE(dlg.regPC->text(), QStringLiteral("C002")); // the marked row's
        QCOMPARE(dlg.opcodeCycle->text(), QStringLiteral("0"));
        QVERIFY(dlg.flags[2]->isChecked());  // i
        QVERIFY(!dlg.flags[1]->isChecked()); // z: X = 5

        const int lineBefore = dlg.lineCycle->text().toInt();
        dlg.traceCycleButton->click(); // one machine cycle into LDA
        compareRow(dlg, 0, {">C002", "AD 20 D0 ", "LDA $D020"});
        QCOMPARE(dlg.regPC->text(), QStringLiteral("C002"));
        QCOMPARE(dlg.opcodeCycle->text(), QStringLiteral("1"));
        QCOMPARE(dlg.lineCycle->text().toInt(), (lineBefore + 1) % 63);

        dlg.traceOpcodeButton->click(); // LDA completes; NOP is fetched
        compareRow(dlg, 0, {">C005", "EA ", "NOP"});
        QCOMPARE(dlg.regPC->text(), QStringLiteral("C005"));
        QCOMPARE(dlg.opcodeCycle->text(), QStringLiteral("0"));
        QCOMPARE(dlg.regA->text().toInt(nullptr, 16), int(cpuC64.read(0xD020)));
    }

    void resumeAndEscapeBothCloseTheDialog() {
        DebugDlg dlg(nullptr);
        dlg.resumeButton->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        DebugDlg other(nullptr);
        other.setCpu(&cpu1541);
        other.refresh();
        QCOMPARE(other.windowTitle(), QStringLiteral("Debugger - 1541"));
        QTest::keyClick(&other, Qt::Key_Escape);
        QCOMPARE(other.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(DesktopDebuggerTest)
#include "desktop_debugger_test.moc"
