#pragma once
// The window canvas of an X11 desktop (also XWayland): images put straight into
// the window with one PutImage request on Qt's own connection, scaled to device
// pixels here. It draws only on a 32-bit-per-pixel true-colour window whose
// channels lie as in a QImage's RGB32 (every common X server and visual); on
// anything else, and on any other windowing platform, it answers false.

#include "platform/WindowCanvas.h"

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
    // Learns the window's depth and pixel layout and makes its graphics context,
    // once per X window; false when the window cannot be drawn on this way.
    bool Adopt(xcb_connection_t* c, xcb_window_t window);
    void Release();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 0;
    bool drawable_ = false;
    std::vector<std::uint32_t> pixels_; // the scaled image, reused
};

} // namespace platform
