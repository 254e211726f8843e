// The About box: its texts and the C64's colours.
#include "desktop_fixture.h"

#include "desktop/dialogs.h"

#include <QLabel>
#include <QtTest>

class DesktopAboutTest : public QObject {
    Q_OBJECT
  private slots:
    void aboutBoxShowsTitleAndDescription() {
        AboutDlg about(nullptr);
        about.initDialog();
        QCOMPARE(about.windowTitle(), QStringLiteral("About Orvanel v0.80"));
        auto* text = qobject_cast<QLabel*>(about.getItem(IDC_ABOUT_TEXT));
        QVERIFY(text);
        QCOMPARE(
            text->text(),
            QStringLiteral("\n\nAbout Orvanel v0.80\n\n\nOrvanel is another free C64 emulator "));
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(99, 80, 195));
        QCOMPARE(text->palette().color(QPalette::Window), QColor(44, 27, 134));
        QVERIFY(text->autoFillBackground());
        QWidget* frame = about.getItem(IDC_ABOUT_FRAME);
        QCOMPARE(frame->palette().color(QPalette::Window), QColor(99, 80, 195));
    }

    void okAndEscapeEndTheBox_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << true << 1;
        QTest::newRow("Esc") << false << 2;
    }
    void okAndEscapeEndTheBox() {
        QFETCH(bool, ok);
        QFETCH(int, result);
        AboutDlg about(nullptr);
        about.initDialog();
        QCOMPARE(currentDialog, static_cast<CBaseDialog*>(&about));
        if (ok)
            about.command(1);
        else
            QTest::keyClick(&about, Qt::Key_Escape);
        QCOMPARE(about.result(), result);
    }
};

QTEST_MAIN(DesktopAboutTest)
#include "desktop_about_test.moc"
