#pragma once
// Drawing straight onto a shown window, outside the toolkit's repaints: the
// visualiser puts every captured buffer on the deck this way, 62 times a second,
// and the text line each scroll step, where a toolkit repaint would cost many
// times the drawing itself. Several areas of a window can be drawn on.
//
// DrawNow puts `image` onto the area a widget covers in its window, at once:
// each image pixel becomes one device-independent pixel of the widget, that is a
// square of device pixels at the window's scale. The image must be opaque and
// the widget's size. The toolkit's own picture of the window is left as it was,
// so its next repaint of the area covers the drawing.
//
// It answers false, drawing nothing, where it cannot draw this way: no window
// system that allows it, the window not shown or minimised, a scale that is not
// a whole number, a pixel layout it does not know. The caller then repaints the
// area through the toolkit.
//
// Threads: UI thread only.

class QImage;
class QWidget;

namespace platform {

class WindowCanvas {
public:
    virtual ~WindowCanvas() = default;

    virtual bool DrawNow(QWidget& area, const QImage& image) = 0;
};

// A canvas that never draws: every caller repaints through the toolkit.
class NoWindowCanvas final : public WindowCanvas {
public:
    bool DrawNow(QWidget&, const QImage&) override { return false; }
};

} // namespace platform
