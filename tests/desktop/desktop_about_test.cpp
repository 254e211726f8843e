// The About box: its texts and the C64's colours.
#include "desktop_fixture.h"

#include "desktop/dialogs.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Checks the About box without running its event loop. Each case builds the dialog on the stack
// with no parent, reads its widgets or ends it by a click or a key, and then looks at the state it
// left, so the cases depend on no order.
class DesktopAboutTest : public QObject {
    Q_OBJECT
  private slots:
    void aboutBoxShowsTitleAndDescription() {
        AboutDlg about(nullptr);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Orvanel v0.80"));
        const QLabel* text = about.text;
        QCOMPARE(
            text->text(),
            QStringLiteral("\n\nAbout Orvanel v0.80\n\n\nOrvanel is another free C64 emulator "));
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(99, 80, 195));
        QCOMPARE(text->palette().color(QPalette::Window), QColor(44, 27, 134));
        // Qt paints a child widget's Window colour only when the widget fills its own background,
        // so the palette alone would not show that the dark blue appears.
        QVERIFY(text->autoFillBackground());
        const QFrame* frame = about.frame;
        QCOMPARE(frame->palette().color(QPalette::Window), QColor(99, 80, 195));
    }

    void okAndEscapeEndTheBox_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << true << int(QDialog::Accepted);
        QTest::newRow("Esc") << false << int(QDialog::Rejected);
    }
    void okAndEscapeEndTheBox() {
        QFETCH(bool, ok);
        QFETCH(int, result);
        AboutDlg about(nullptr);
        if (ok)
            about.okButton->click();
        else
            QTest::keyClick(&about, Qt::Key_Escape);
        QCOMPARE(about.result(), result);
    }
};

QTEST_MAIN(DesktopAboutTest)
#include "desktop_about_test.moc"
