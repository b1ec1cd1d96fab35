#pragma once
// TPaneCanvas: what one captured buffer draws on a visualiser pane. The deck
// shows it only in the paint that the buffer asks for; any other paint of the
// pane draws nothing, so the black panel shows through until the next buffer.
// Pixels are written straight into a small image, so a buffer costs a few
// microseconds however much it draws.

#include "components/GdiLine.h"

#include <QImage>
#include <QPoint>

#include <algorithm>

class TPaneCanvas {
public:
    TPaneCanvas(int width, int height)
        : image_(width, height, QImage::Format_ARGB32_Premultiplied), width_(width), height_(height),
          stride_(static_cast<int>(image_.bytesPerLine() / sizeof(QRgb))),
          pixels_(reinterpret_cast<QRgb*>(image_.bits()))
    {
        Clear();
    }
    TPaneCanvas(const TPaneCanvas&) = delete;
    TPaneCanvas& operator=(const TPaneCanvas&) = delete;

    void Clear() { std::fill(pixels_, pixels_ + stride_ * height_, QRgb{0}); }

    void SetPixel(int x, int y, QRgb colour)
    {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            pixels_[y * stride_ + x] = colour;
    }

    void MoveTo(QPoint to) { pen_ = to; }

    // A line from the pen to `to`, without its end point; the pen moves to `to`.
    void LineTo(QPoint to, QRgb colour)
    {
        ForEachGdiLinePixel(pen_, to, [&](int x, int y) { SetPixel(x, y, colour); });
        pen_ = to;
    }

    void HorizontalLine(int y, int fromX, int toX, QRgb colour)
    {
        for (int x = fromX; x < toX; ++x)
            SetPixel(x, y, colour);
    }

    // This canvas's drawing in front of `behind`'s, both over `background`, into
    // `picture`; all three are the same size. A drawn pixel is opaque and an
    // undrawn one is 0, so each pixel's alpha bit selects it without a branch.
    void ShowInFrontOf(const TPaneCanvas& behind, QRgb background, QImage& picture) const
    {
        const auto drawn = [](QRgb pixel) { return QRgb(0) - (pixel >> 31); };
        // Sizes held in locals: the pixels written could alias the members, which
        // would keep the compiler from vectorising the loop.
        const int width = width_;
        const int height = height_;
        for (int y = 0; y < height; ++y) {
            const QRgb* front = pixels_ + y * stride_;
            const QRgb* back = behind.pixels_ + y * behind.stride_;
            auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb inFront = drawn(front[x]);
                const QRgb behindIt = drawn(back[x]);
                to[x] = (front[x] & inFront) | (((back[x] & behindIt) | (background & ~behindIt)) & ~inFront);
            }
        }
    }

private:
    // The image is never shared, so its pixels stay where they are.
    QImage image_;
    int width_;
    int height_;
    int stride_;
    QRgb* pixels_;
    QPoint pen_;
};
