/*
 * Paints the same vector picture once for each listed size and gathers the results in one QIcon,
 * so Qt can choose a bitmap drawn for the size it needs. A QApplication must exist first, as
 * QPixmap needs one.
 */
#include "desktop/appicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// The picture on a 64-unit square: a light-blue bezel around a blue screen,
// a cursor block, and five colour bars sweeping across the corner.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(99, 80, 195));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setBrush(QColor(44, 27, 134));
    p.drawRoundedRect(QRectF(9, 9, 46, 46), 5, 5);

    const QColor bars[5] = {QColor(164, 97, 79), QColor(193, 213, 97), QColor(83, 153, 55),
                            QColor(102, 170, 188), QColor(149, 149, 149)};
    p.save();
    QPainterPath screen;
    screen.addRoundedRect(QRectF(9, 9, 46, 46), 5, 5);
    p.setClipPath(screen);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(bars[i]);
        // Band i slants from the bottom edge to the right edge. For i = 0 it spans 10 to 15.5 on
        // both, for i = 4 it spans 32 to 37.5, so neighbours share an edge.
        const double o = 10 + i * 5.5;
        const QPointF band[4] = {{o, 64}, {o + 5.5, 64}, {64, o + 5.5}, {64, o}};
        p.drawPolygon(band, 4);
    }
    p.restore();

    p.setBrush(QColor(99, 80, 195));
    p.drawRect(QRectF(15, 16, 9, 11));
    return pixmap;
}
} // namespace

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}
