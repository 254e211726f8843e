/*
 * Brings message boxes, title updates and plain callbacks to the GUI thread by queueing them on
 * the application object, and drops them when none exists; debug text goes straight to stderr.
 */
#include "desktop/notices.h"

#include "core/machine.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <cstdio>

// Must run on the GUI thread; exec() blocks the caller until the box is closed.
void showMessageBox(const char* text, const char* caption) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(caption), QString::fromLatin1(text),
                    QMessageBox::Ok);
    box.exec();
}

void DesktopNotices::messageBox(const char* text, const char* caption) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // On the GUI thread the box is finished on return; another thread returns before it appears.
    if (QThread::currentThread() == app->thread()) {
        showMessageBox(text, caption);
        return;
    }
    // Copies: the caller's texts need not outlive the queued call.
    QMetaObject::invokeMethod(
        app,
        [t = QByteArray(text), c = QByteArray(caption)] {
            showMessageBox(t.constData(), c.constData());
        },
        Qt::QueuedConnection);
}

void DesktopNotices::speedChanged() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { theApp.updateTitle(); }, Qt::QueuedConnection);
}

void DesktopNotices::debugOutput(const char* text) {
    std::fputs(text, stderr);
}

// Queued even from the GUI thread itself, so the call never runs before this returns.
void DesktopNotices::queueOnWindowThread(void (*call)()) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [call] { call(); }, Qt::QueuedConnection);
}
