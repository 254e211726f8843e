#include "desktop/mainwindow.h"

#include "core/machine.h"
#include "desktop/desktop.h"
#include "desktop/framesurface.h"
#include "desktop/qtkeys.h"
#include "host/lightpen.h"
#include "host/menu.h"
#include "host/presenter.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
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
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() &&
            !(key->modifiers() & Qt::AltModifier)) {
            // The program's own keys (F9, F10, F11, Print Screen) never reach the C64.
            const uint16_t command =
                shortcutCommand(qtkeys::virtualKeyOf(key->key(), key->modifiers()),
                                (key->modifiers() & Qt::ShiftModifier) != 0);
            if (command) {
                event->accept();
                theApp.menuCommand(command);
                return true;
            }
        }
        if (qtkeys::routeKeyEvent(*key, event->type() == QEvent::KeyPress) ==
            qtkeys::KeyOutcome::switchFullScreen)
            desktop::switchFullScreen();
        event->accept();
        return true;
    }
    default: return QWidget::event(event);
    }
}

// The viewport fills the widget, kept in proportion; windowed it is the
// widget itself, full screen the 800 x 600 picture. Placed afresh for the
// widget's size, so a resize while paused shows the frame in its new place.
QRectF FrameView::pictureRect() const {
    const FramePlacement placement = CPresenter::placementFor(
        theApp.fullScreen.load(std::memory_order_relaxed), width(), height());
    const SurfaceRect vp = placement.viewport;
    const SurfaceRect dst = placement.destination;
    const double vw = std::max(1, vp.right - vp.left), vh = std::max(1, vp.bottom - vp.top);
    const double scale = std::min(width() / vw, height() / vh);
    const double ox = (width() - vw * scale) / 2, oy = (height() - vh * scale) / 2;
    return QRectF(ox + (dst.left - vp.left) * scale, oy + (dst.top - vp.top) * scale,
                  (dst.right - dst.left) * scale, (dst.bottom - dst.top) * scale);
}

void FrameView::paintEvent(QPaintEvent*) {
    surface.repaintDone();
    const QImage& frame = surface.takeNewestFrame();
    QPainter painter(this);
    const QRectF target = pictureRect();
    if (target.toAlignedRect() != rect()) painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, surface.linearFilter());
    painter.drawImage(target, frame);
}

void FrameView::pointLightPen(const QMouseEvent& event) {
    const QRectF target = pictureRect();
    if (target.width() <= 0 || target.height() <= 0) return;
    const QPointF at = event.position();
    mouseLightPen((event.buttons() & Qt::LeftButton) != 0,
                  (at.x() - target.left()) * kFrameWidth / target.width(),
                  (at.y() - target.top()) * kFrameHeight / target.height());
}

void FrameView::mousePressEvent(QMouseEvent* event) {
    pointLightPen(*event);
    QWidget::mousePressEvent(event);
}

void FrameView::mouseMoveEvent(QMouseEvent* event) {
    pointLightPen(*event);
    QWidget::mouseMoveEvent(event);
}

void FrameView::mouseReleaseEvent(QMouseEvent* event) {
    pointLightPen(*event);
    QWidget::mouseReleaseEvent(event);
}

void FrameView::resizeEvent(QResizeEvent* event) {
    surface.setClientSize(width(), height());
    QWidget::resizeEvent(event);
}

MainWindow::MainWindow(FrameSurface& frameSurface)
    : QMainWindow(nullptr, Qt::Window), view(new FrameView(frameSurface, this)) {
    setCentralWidget(view);
    buildMenus();
    frameSurface.attachView(view);
    setAcceptDrops(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(*event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(*event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    // After the drop has returned: the source is not kept waiting through the boot.
    QTimer::singleShot(0, this, [path = QFile::encodeName(file).toStdString(), shift] {
        theApp.dropFile(path, shift);
    });
}

// The first local file among the dropped URLs; empty without one.
QString MainWindow::droppedFile(const QMimeData& data) {
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

// The menu bar from the shared table, popup by popup in table order; a
// submenu goes in after its row.
void MainWindow::buildMenus() {
    std::map<MenuPopup, QMenu*> menus;
    for (const MenuPopupInfo& popup : kMenuPopups)
        if (!popup.submenu)
            menus[popup.popup] = menuBar()->addMenu(QString::fromLatin1(popup.caption));
    for (const MenuPopupInfo& popup : kMenuPopups)
        if (popup.submenu) menus[popup.popup] = new QMenu(QString::fromLatin1(popup.caption), this);
    for (const MenuPopupInfo& popup : kMenuPopups) {
        QMenu* menu = menus[popup.popup];
        for (const MenuItem& item : menuItems()) {
            if (item.popup != popup.popup) continue;
            QAction* act = menu->addAction(QString::fromLatin1(item.caption));
            for (const MenuPopupInfo& sub : kMenuPopups)
                if (sub.submenu && sub.parent == popup.popup && sub.after == item.id)
                    menu->addMenu(menus[sub.popup]);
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
    // The window is made to fit a picture of this size, then the user may
    // size it freely (down to a quarter of the frame).
    view->setFixedSize(width, height);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    resize(sizeHint());
    view->setMinimumSize(kFrameWidth / 2, kFrameHeight / 2);
    view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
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
