#pragma once
// A simulated window canvas: it refuses by default, so the deck repaints through
// the toolkit as on a window system without direct drawing; a test that lets it
// draw sees every image it was given.

#include "platform/WindowCanvas.h"

#include <QImage>

class QWidget;

namespace platform::fake {

class FakeWindowCanvas final : public WindowCanvas {
public:
    bool DrawNow(QWidget& area, const QImage& image) override
    {
        if (!draws)
            return false;
        lastArea = &area;
        lastImage = image.copy();
        ++drawn;
        return true;
    }

    bool draws = false;
    int drawn = 0;
    QWidget* lastArea = nullptr;
    QImage lastImage;
};

} // namespace platform::fake
