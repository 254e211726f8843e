#include "desktop/mainwindow.h"

#include "core/machine.h"
#include "desktop/desktop.h"
#include "desktop/framesurface.h"
#include "desktop/qtkeys.h"
#include "host/presenter.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QWindow>

#include <algorithm>

namespace {
struct MenuItem {
    uint16_t id;
    const char* caption;
    bool checkable;
};

struct MenuPopup {
    const char* caption;
    MenuItem items[7];
    int count;
};

// Menu 102, in order.
constexpr MenuPopup kMenu[] = {
    {"&File",
     {{ID_AUTOLOAD, "Auto Load", false},
      {ID_INSERT_DISK, "Insert disk image", false},
      {ID_RESET, "Reset C64", false},
      {ID_DEBUG_C64, "Break / Debug C64", false},
      {ID_DEBUG_1541, "Break / Debug 1541", false},
      {ID_RUN, "Run", false},
      {ID_QUIT, "&Quit", false}},
     7},
    {"Tools",
     {{ID_JOY_PORT1, "Joystick in port 1", true},
      {ID_JOY_PORT2, "Joystick in port 2", true},
      {ID_FAST_DISK, "Fast Disk Access (No FPS Limit)", true},
      {ID_LIMIT_FPS, "Limit FPS", true},
      {ID_DISABLE_SPRITE_COLLISION, "Disable Sprite Collision", true}},
     5},
    {"About", {{ID_ABOUT, "About Orvanel Emulator", false}}, 1},
};
} // namespace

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

void MainWindow::buildMenus() {
    for (const MenuPopup& popup : kMenu) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.caption));
        for (int i = 0; i < popup.count; ++i) {
            const MenuItem& item = popup.items[i];
            QAction* act = menu->addAction(QString::fromLatin1(item.caption));
            act->setData(int(item.id));
            act->setMenuRole(QAction::NoRole);
            act->setCheckable(item.checkable);
            act->setChecked(desktop::menuChecked(item.id));
            const uint16_t id = item.id;
            connect(act, &QAction::triggered, this, [act, id] {
                // The command flips the check mark itself (and reads it back
                // into its flag), so Qt's own toggle is undone first.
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
