// The debugger window's monitor: its command line, the step buttons and the
// listing that follows them, the memory view and edit, the breakpoint form,
// and a breakpoint hit while the machine runs opening the right debugger.
#include "desktop_fixture.h"

#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "desktop/dialogs.h"
#include "drive/cpu1541.h"
#include "host/presenter.h"
#include "monitor/monitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <iterator>

namespace {
// start: SEI / LDA #0; loop: STA $D020 / JSR sub / INC $02 / JMP loop;
// sub ($C00E): LDX #5 / RTS
constexpr uint8_t kProgram[] = {0x78, 0xA9, 0x00, 0x8D, 0x20, 0xD0, 0x20, 0x0E, 0xC0,
                                0xE6, 0x02, 0x4C, 0x03, 0xC0, 0xA2, 0x05, 0x60};
constexpr uint16_t kCallSub = 0xC006, kAfterCall = 0xC009, kJumpBack = 0xC00B;

void aim(CPU6510& cpu, uint16_t address) {
    cpu.pc = address;
    cpu.microOp = MicroOp::Fetch;
    cpu.p = 0x24; // interrupts masked
}

void type(ActionEdit* edit, const char* text) {
    edit->setText(QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
}
} // namespace

class DesktopMonitorTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        useVirtualClock();
        desktop::installSeam();
        frontend::createMainWindow();
        theApp.loadRoms();
        theApp.resetMachine();
    }
    void init() {
        stopMachine();
        monitor.clearBreakpoints();
        monitor.lastStop = MonitorStop{};
        monitor.showRamUnderRom = false;
        std::copy(std::begin(kProgram), std::end(kProgram), c64Ram + 0xC000);
        aim(cpuC64, 0xC000);
    }
    void cleanupTestCase() {
        stopMachine();
        monitor.clearBreakpoints();
        desktop::shutdownSeam();
    }

    void commandLineShowsAnswersAndEnterDoesNotResume() {
        DebugDlg dlg(nullptr);
        dlg.setCpu(&cpuC64);
        dlg.refresh();
        type(dlg.consoleInput, "r");
        QVERIFY(dlg.consoleOutput->toPlainText().contains(QStringLiteral("> r\nPC=C000 A=")));
        QVERIFY(dlg.consoleInput->text().isEmpty());
        type(dlg.consoleInput, "m c000 c007");
        QVERIFY(dlg.consoleOutput->toPlainText().contains(
            QStringLiteral("C000 78 A9 00 8D 20 D0 20 0E")));
        type(dlg.consoleInput, "frob");
        QVERIFY(dlg.consoleOutput->toPlainText().contains(QStringLiteral("? unknown command")));
        QCOMPARE(dlg.result(), 0); // still open: Enter ran the command, not Resume
        // `> ADDR BYTE` writes memory and the view shows it.
        type(dlg.consoleInput, "> c100 42 43");
        QCOMPARE(int(c64Ram[0xC100]), 0x42);
        QCOMPARE(int(c64Ram[0xC101]), 0x43);
        type(dlg.consoleInput, "g");
        QCOMPARE(dlg.result(), int(QDialog::Accepted)); // g closes it to run on
    }

    void stepButtonsMoveThePcAndTheListingFollows() {
        aim(cpuC64, kCallSub);
        DebugDlg dlg(nullptr);
        dlg.setCpu(&cpuC64);
        dlg.refresh();
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(0), QStringLiteral(">C006"));
        dlg.stepOverButton->click(); // the JSR runs to its return
        QCOMPARE(cpuC64.pc, kAfterCall);
        QCOMPARE(int(cpuC64.x), 5);
        QCOMPARE(dlg.regPC->text(), QStringLiteral("C009"));
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(0), QStringLiteral(">C009"));
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(2), QStringLiteral("INC $02"));

        // Run to cursor: the row chosen in the listing.
        dlg.disasm->setCurrentItem(dlg.disasm->topLevelItem(1));
        QCOMPARE(dlg.disasm->topLevelItem(1)->text(0), QStringLiteral("C00B "));
        dlg.runToCursorButton->click();
        QCOMPARE(cpuC64.pc, kJumpBack);
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(0), QStringLiteral(">C00B"));

        // A listing from elsewhere marks the current row where it falls;
        // a step brings the listing back to the PC.
        dlg.disasmAddress->setText(QStringLiteral("C003"));
        dlg.disasmGoButton->click();
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(0), QStringLiteral("C003 "));
        QCOMPARE(dlg.disasm->topLevelItem(3)->text(0), QStringLiteral(">C00B"));
        type(dlg.consoleInput, "z");
        QCOMPARE(cpuC64.pc, uint16_t(0xC003));
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(0), QStringLiteral(">C003"));
        QCOMPARE(dlg.disasm->topLevelItem(0)->text(2), QStringLiteral("STA $D020"));
        QVERIFY(dlg.consoleOutput->toPlainText().contains(QStringLiteral("PC=C003")));
    }

    void memoryViewGoesToAnAddressSeesUnderRomAndPokes() {
        DebugDlg dlg(nullptr);
        dlg.setCpu(&cpuC64);
        dlg.refresh();
        QVERIFY(dlg.ramUnderRom->isVisibleTo(&dlg));
        c64Ram[0xE000] = 0x5A;
        type(dlg.memoryAddress, "E000");
        const QString rom = dlg.memoryView->toPlainText().section(QLatin1Char('\n'), 0, 0);
        QVERIFY(rom.startsWith(QStringLiteral("E000 ")));
        QCOMPARE(rom.mid(5, 2),
                 QStringLiteral("%1").arg(int(kernalRom[0]), 2, 16, QLatin1Char('0')).toUpper());
        dlg.ramUnderRom->setChecked(true);
        QVERIFY(dlg.memoryView->toPlainText().startsWith(QStringLiteral("E000 5A")));
        QCOMPARE(dlg.memoryView->toPlainText().count(QLatin1Char('\n')), 15); // sixteen rows

        dlg.pokeAddress->setText(QStringLiteral("E001"));
        type(dlg.pokeValue, "A5");
        QCOMPARE(int(c64Ram[0xE001]), 0xA5); // under the KERNAL, as the switch says
        QVERIFY(dlg.memoryView->toPlainText().startsWith(QStringLiteral("E000 5A A5")));
        type(dlg.pokeValue, "1FF");
        QVERIFY(dlg.consoleOutput->toPlainText().contains(QStringLiteral("? byte: 1FF")));

        DebugDlg drive(nullptr);
        drive.setCpu(&cpu1541);
        QVERIFY(!drive.ramUnderRom->isVisibleTo(&drive)); // the 1541 has no banking
    }

    void breakpointFormAddsAndRemoves() {
        DebugDlg dlg(nullptr);
        dlg.setCpu(&cpuC64);
        dlg.refresh();
        dlg.breakpointKind->setCurrentIndex(2); // access
        QVERIFY(dlg.breakpointEnd->isVisibleTo(&dlg));
        QVERIFY(!dlg.breakpointLine->isVisibleTo(&dlg));
        dlg.breakpointAddress->setText(QStringLiteral("D020"));
        dlg.breakpointAccess->setCurrentIndex(1); // write
        dlg.breakpointValue->setText(QStringLiteral("00"));
        dlg.breakpointConditions->setText(QStringLiteral("A=00"));
        dlg.addBreakpointButton->click();
        dlg.breakpointKind->setCurrentIndex(1); // raster
        dlg.breakpointConditions->clear();
        dlg.breakpointLine->setText(QStringLiteral("100"));
        type(dlg.breakpointCycle, "0");
        dlg.breakpointLine->setText(QStringLiteral("400")); // past the last line
        dlg.addBreakpointButton->click();
        QCOMPARE(dlg.breakpointList->count(), 2);
        QCOMPARE(dlg.breakpointList->item(0)->text(),
                 QStringLiteral("1: C64 write D020-D020 =00 A=00"));
        QCOMPARE(dlg.breakpointList->item(1)->text(), QStringLiteral("2: raster line 100 cycle 0"));
        QVERIFY(dlg.consoleOutput->toPlainText().contains(QStringLiteral("? br wants LINE")));

        // The watchpoint stops a step at the STA.
        type(dlg.consoleInput, "to c00e");
        QCOMPARE(cpuC64.pc, uint16_t(0xC006));

        dlg.breakpointList->setCurrentRow(0);
        dlg.removeBreakpointButton->click();
        QCOMPARE(dlg.breakpointList->count(), 1);
        QCOMPARE(dlg.breakpointList->item(0)->text(), QStringLiteral("2: raster line 100 cycle 0"));
    }

    void breakpointHitOpensTheDebuggerOfItsCpu_data() {
        QTest::addColumn<void*>("cpu");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("C64") << static_cast<void*>(&cpuC64) << int(kAfterCall) << false;
        QTest::newRow("1541") << static_cast<void*>(&cpu1541) << 0x0302 << false;
        QTest::newRow("C64 full screen") << static_cast<void*>(&cpuC64) << int(kAfterCall) << true;
    }
    void breakpointHitOpensTheDebuggerOfItsCpu() {
        QFETCH(void*, cpu);
        QFETCH(int, at);
        QFETCH(bool, fullScreen);
        if (fullScreen) presenter.toggleFullScreen(); // the machine stays stopped
        // The drive spins in RAM: NOP / NOP / JMP $0300, awake.
        const uint8_t spin[] = {0xEA, 0xEA, 0x4C, 0x00, 0x03};
        std::copy(std::begin(spin), std::end(spin), driveRam + 0x0300);
        aim(cpu1541, 0x0300);
        cpu1541.driveIdle = false;
        {
            // Set in a window the user closes: the run then watches for it.
            DebugDlg setup(nullptr);
            setup.setCpu(static_cast<CPU6510*>(cpu));
            setup.breakpointAddress->setText(QString::number(at, 16));
            setup.addBreakpointButton->click();
            QCOMPARE(setup.breakpointList->count(), 1);
        }
        bool seen = false, windowed = false;
        void* inspected = nullptr;
        QString top, transcript;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* debugger = qobject_cast<DebugDlg*>(QApplication::activeModalWidget());
            if (!debugger || !debugger->isVisible()) return;
            seen = true;
            windowed = !theApp.fullScreen.load();
            inspected = debugger->cpu;
            top = debugger->disasm->topLevelItem(0)->text(0);
            transcript = debugger->consoleOutput->toPlainText();
            monitor.clearBreakpoints(); // so that closing runs on without a stop
            debugger->close();
        });
        poll.start(5);
        theApp.menuCommand(ID_RUN);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 20000);
        poll.stop();
        QCOMPARE(inspected, cpu);
        QVERIFY(windowed); // the debugger is shown beside the windowed picture
        QCOMPARE(top, QStringLiteral(">%1").arg(at, 4, 16, QLatin1Char('0')).toUpper());
        QVERIFY2(transcript.contains(QStringLiteral("breakpoint 1 at")), qPrintable(transcript));
        QTRY_VERIFY(emulationRunning); // resumed when the debugger closed
        stopMachine();
        QVERIFY(theApp.runWatch == nullptr); // nothing armed: nothing watched
    }
};

QTEST_MAIN(DesktopMonitorTest)
#include "desktop_monitor_test.moc"
