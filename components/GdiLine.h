#pragma once
// Canvas-style line drawing: from `From` up to, but not including, `To`, in the
// painter's pen colour. Qt's drawLine includes both end points, so the pixels
// are filled here as 1 x 1 rectangles; that also keeps them whole and sharp
// on a screen with a device pixel ratio of 2 or 3.

#include <QPainter>
#include <QPoint>
#include <cstdlib>

// Calls plot(x, y) for every pixel of the line from `From` up to, not including, `To`.
template <typename Plot>
void ForEachGdiLinePixel(QPoint From, QPoint To, Plot plot)
{
    const int dx = std::abs(To.x() - From.x());
    const int dy = -std::abs(To.y() - From.y());
    const int sx = From.x() < To.x() ? 1 : -1;
    const int sy = From.y() < To.y() ? 1 : -1;
    int x = From.x();
    int y = From.y();
    int err = dx + dy;
    while (x != To.x() || y != To.y()) {
        plot(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

inline void GdiLine(QPainter& Canvas, QPoint From, QPoint To)
{
    const QColor colour = Canvas.pen().color();
    const bool antialiased = Canvas.testRenderHint(QPainter::Antialiasing);
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    const int dx = std::abs(To.x() - From.x());
    const int dy = -std::abs(To.y() - From.y());
    const int sx = From.x() < To.x() ? 1 : -1;
    const int sy = From.y() < To.y() ? 1 : -1;
    if (dy == 0 && dx > 0) {
        const int left = sx > 0 ? From.x() : To.x() + 1;
        Canvas.fillRect(left, From.y(), dx, 1, colour);
    } else if (dx == 0 && dy < 0) {
        const int top = sy > 0 ? From.y() : To.y() + 1;
        Canvas.fillRect(From.x(), top, 1, -dy, colour);
    } else {
        ForEachGdiLinePixel(From, To, [&](int x, int y) { Canvas.fillRect(x, y, 1, 1, colour); });
    }
    Canvas.setRenderHint(QPainter::Antialiasing, antialiased);
}
