// The main window: the menu bar with the command ids, and the picture
// widget that shows the newest frame and takes the keyboard.
#pragma once
#include <QMainWindow>
#include <QMargins>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <map>

class FrameSurface;
class QAction;
class QMimeData;

// The client area: paints the frame scaled over itself (windowed) or the
// 800 x 600 picture scaled to the screen (full screen), and routes keys.
class FrameView : public QWidget {
    Q_OBJECT
  public:
    FrameView(FrameSurface& surface, QWidget* parent);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The left button over the picture is the light pen (when the option is on).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRectF pictureRect() const; // where the frame is drawn in the widget
    void pointLightPen(const QMouseEvent& event);
    FrameSurface& surface;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(FrameSurface& surface);

    FrameView* frameView() const { return view; }
    QAction* action(uint16_t id) const; // null for an unknown id
    // Windowed: a client area of width x height, resizable from there.
    void fixClientSize(int width, int height);
    // Full screen: the menu goes and the picture covers the screen.
    void enterFullScreen();
    // The window manager's frame around the windowed window; right after
    // leaving full screen, the one it had before (the new one is not
    // reported yet).
    QMargins windowedFrameMargins() const;

    // The first local file of a drag; empty when it brings none.
    static QString droppedFile(const QMimeData& data);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A file dropped on the window is Auto Loaded (Shift: a disk image is
    // only inserted).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenus();

    FrameView* view;
    std::map<uint16_t, QAction*> actions;
    QMargins lastWindowedFrame;
};
