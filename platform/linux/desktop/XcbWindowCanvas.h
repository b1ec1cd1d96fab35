#pragma once
// The window canvas of an X11 desktop (also XWayland): images put straight into
// the window with PutImage requests on Qt's own connection, scaled to device
// pixels here. Each area (the visualiser, the text line) keeps the image last put on
// it, and only the rows that differ from it are sent, until the toolkit paints there
// or the window is exposed again. An exposed window has its areas repainted by the
// toolkit rather than shown from a picture older than the last image put. It draws only on a 32-bit-per-pixel
// true-colour window whose channels lie as in a QImage's RGB32 (every common X server and visual); on anything else,
// and on any other windowing platform, it answers false.

#include "platform/WindowCanvas.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform {

class XcbWindowCanvas final : public WindowCanvas {
public:
    XcbWindowCanvas() = default;
    ~XcbWindowCanvas() override;
    XcbWindowCanvas(const XcbWindowCanvas&) = delete;
    XcbWindowCanvas& operator=(const XcbWindowCanvas&) = delete;

    bool DrawNow(QWidget& area, const QImage& image) override;

private:
    // Forgets the image last put when the toolkit paints over it.
    class PaintWatch final : public QObject {
    public:
        explicit PaintWatch(XcbWindowCanvas& canvas) : canvas_(canvas) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        XcbWindowCanvas& canvas_;
    };

    struct Area {
        QPointer<QWidget> widget;
        QImage shown; // the image last put on it; null when the window may show anything else
    };

    // The area's record, watched from now on, and the window it is drawn in watched.
    Area& Follow(QWidget& area, QWidget& native);
    void ForgetShown();
    void PutRows(const QImage& image, int top, int bottom, int left, int right, int scale, QPoint at);
    // Learns the window's depth and pixel layout and makes its graphics context,
    // once per X window; false when the window cannot be drawn on this way.
    bool Adopt(xcb_connection_t* c, xcb_window_t window);
    void Release();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 0;
    bool drawable_ = false;
    std::vector<std::uint32_t> pixels_; // the scaled rows, reused
    PaintWatch paintWatch_{*this};
    std::vector<Area> areas_;
    QPointer<QWindow> areaWindow_; // the window the areas are drawn in
};

} // namespace platform
