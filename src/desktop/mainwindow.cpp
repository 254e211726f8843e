#include "desktop/mainwindow.h"

#include "core/machine.h"
#include "desktop/desktop.h"
#include "desktop/framesurface.h"
#include "desktop/qtkeys.h"
#include "host/menu.h"
#include "host/presenter.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QWindow>

#include <algorithm>

FrameView::FrameView(FrameSurface& frameSurface, QWidget* parent)
    : QWidget(parent), surface(frameSurface) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_KeyCompression, false); // every key message counts
}

bool FrameView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keys belong to the C64, not to shortcuts; only Alt combinations
        // are left to the menu bar's mnemonics (Alt+Enter reaches us anyway).
        if (static_cast<QKeyEvent*>(event)->modifiers() & Qt::AltModifier) return false;
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Taken before QWidget's own handling, so Tab reaches the keyboard
        // instead of moving the focus.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (qtkeys::routeKeyEvent(*key, event->type() == QEvent::KeyPress) ==
            qtkeys::KeyOutcome::switchFullScreen)
            desktop::switchFullScreen();
        event->accept();
        return true;
    }
    default: return QWidget::event(event);
    }
}

void FrameView::paintEvent(QPaintEvent*) {
    surface.repaintDone();
    const QImage& frame = surface.takeNewestFrame();
    const SurfaceRect vp = surface.viewport();
    const SurfaceRect dst = surface.destination();
    QPainter painter(this);
    const double vw = std::max(1, vp.right - vp.left), vh = std::max(1, vp.bottom - vp.top);
    // The viewport fills the widget, kept in proportion; windowed it is the
    // widget itself, full screen the 800 x 600 picture.
    const double scale = std::min(width() / vw, height() / vh);
    const double ox = (width() - vw * scale) / 2, oy = (height() - vh * scale) / 2;
    const QRectF target(ox + (dst.left - vp.left) * scale, oy + (dst.top - vp.top) * scale,
                        (dst.right - dst.left) * scale, (dst.bottom - dst.top) * scale);
    if (target.toAlignedRect() != rect()) painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, surface.linearFilter());
    painter.drawImage(target, frame);
}

void FrameView::resizeEvent(QResizeEvent* event) {
    surface.setClientSize(width(), height());
    QWidget::resizeEvent(event);
}

MainWindow::MainWindow(FrameSurface& frameSurface)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      view(new FrameView(frameSurface, this)) {
    setCentralWidget(view);
    buildMenus();
    frameSurface.attachView(view);
}

// The menu bar from the shared table, popup by popup in table order.
void MainWindow::buildMenus() {
    for (const MenuPopupInfo& popup : kMenuPopups) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.caption));
        for (const MenuItem& item : menuItems()) {
            if (item.popup != popup.popup) continue;
            QAction* act = menu->addAction(QString::fromLatin1(item.caption));
            act->setData(int(item.id));
            act->setMenuRole(QAction::NoRole);
            act->setCheckable(item.checkable);
            act->setChecked(menuItemChecked(item));
            if (item.shortcut) act->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
            const uint16_t id = item.id;
            connect(act, &QAction::triggered, this, [act, id] {
                // The command sets the check mark from its flag, so Qt's own
                // toggle is undone first.
                if (act->isCheckable()) {
                    const QSignalBlocker block(act);
                    act->setChecked(!act->isChecked());
                }
                theApp.menuCommand(id);
            });
            actions[item.id] = act;
        }
    }
}

QAction* MainWindow::action(uint16_t id) const {
    auto it = actions.find(id);
    return it == actions.end() ? nullptr : it->second;
}

void MainWindow::fixClientSize(int width, int height) {
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    menuBar()->show();
    view->setFixedSize(width, height);
    // The window follows its contents: no sizing border, no maximise box.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint());
}

void MainWindow::enterFullScreen() {
    if (windowHandle() && !windowHandle()->frameMargins().isNull())
        lastWindowedFrame = windowHandle()->frameMargins();
    menuBar()->hide();
    view->setMinimumSize(0, 0);
    view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The whole screen, also where no window manager takes the request.
    setGeometry(screen()->geometry());
    showFullScreen();
}

QMargins MainWindow::windowedFrameMargins() const {
    const QMargins current = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return current.isNull() ? lastWindowedFrame : current;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close box quits like "&Quit"; the window itself stays until run ends.
    event->ignore();
    theApp.menuCommand(ID_QUIT);
}
