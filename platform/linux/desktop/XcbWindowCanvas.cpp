#include "platform/linux/desktop/XcbWindowCanvas.h"

#include "platform/linux/desktop/XcbSupport.h"

#include <QEvent>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// The visual of a window, searched in every screen's depths.
const xcb_visualtype_t* FindVisual(xcb_connection_t* c, xcb_visualid_t id)
{
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == id)
                    return visual.data;
            }
        }
    }
    return nullptr;
}

int BitsPerPixel(xcb_connection_t* c, std::uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == depth)
            return format.data->bits_per_pixel;
    }
    return 0;
}

// Whether X reads a little-endian 0xAARRGGBB word as this visual's colour.
bool TakesRgb32(xcb_connection_t* c, const xcb_visualtype_t& visual, std::uint8_t depth)
{
    return xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
        && visual._class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.red_mask == 0xFF0000u
        && visual.green_mask == 0x00FF00u && visual.blue_mask == 0x0000FFu && (depth == 24 || depth == 32)
        && BitsPerPixel(c, depth) == 32;
}

// Each pixel of rows top..bottom, columns left..right of the image as a scale × scale square.
void ScaleInto(const QImage& image, int top, int bottom, int left, int right, int scale,
    std::vector<std::uint32_t>& out)
{
    const int width = (right - left + 1) * scale;
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>((bottom - top + 1) * scale));
    auto* row = out.data();
    for (int y = top; y <= bottom; ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = left; x <= right; ++x)
            std::fill_n(row + (x - left) * scale, scale, source[x] | 0xFF000000u);
        for (int copy = 1; copy < scale; ++copy)
            std::copy_n(row, width, row + copy * width);
        row += scale * width;
    }
}

// The first and last column in which a row of the two images differs; first > last when none.
std::pair<int, int> ChangedSpan(const QImage& before, const QImage& after, int y)
{
    const auto* was = reinterpret_cast<const std::uint32_t*>(before.constScanLine(y));
    const auto* now = reinterpret_cast<const std::uint32_t*>(after.constScanLine(y));
    int first = 0;
    int last = after.width() - 1;
    while (first <= last && was[first] == now[first])
        ++first;
    while (last >= first && was[last] == now[last])
        --last;
    return {first, last};
}

} // namespace

XcbWindowCanvas::~XcbWindowCanvas()
{
    Release();
}

bool XcbWindowCanvas::DrawNow(QWidget& area, const QImage& image)
{
    // Looked up once: the connection lasts as long as the application.
    if (!connection_)
        connection_ = XcbConnection();
    xcb_connection_t* c = connection_;
    QWidget* window = area.window();
    if (!c || !area.isVisible() || window->isMinimized() || image.size() != area.size()
        || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied))
        return false;
    // The X window the area lies in: the top level's, or a native child's that covers it.
    QWidget* native = area.internalWinId() ? &area : area.nativeParentWidget();
    const auto id = static_cast<xcb_window_t>(native ? native->internalWinId() : 0);
    const qreal ratio = window->devicePixelRatioF();
    const int scale = static_cast<int>(std::lround(ratio));
    if (id == 0 || scale < 1 || std::abs(ratio - scale) > 1e-6 || !Adopt(c, id))
        return false;
    // A request longer than the server takes would end the connection.
    const std::size_t bytes = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height())
        * static_cast<std::size_t>(scale * scale) * sizeof(std::uint32_t);
    if (bytes + 64 > static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4)
        return false;
    Area& drawn = Follow(area, *native);
    const QPoint at = (native == &area ? QPoint(0, 0) : area.mapTo(native, QPoint(0, 0))) * scale;
    if (drawn.shown.size() != image.size()) {
        PutRows(image, 0, image.height() - 1, 0, image.width() - 1, scale, at);
        drawn.shown = image.convertToFormat(QImage::Format_RGB32).copy();
        xcb_flush(c);
        return true;
    }
    // Each band of changed rows as one request over the columns that changed in it.
    bool put = false;
    int bandTop = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y <= image.height(); ++y) {
        const auto [first, last] = y < image.height() ? ChangedSpan(drawn.shown, image, y) : std::pair{0, -1};
        if (first <= last) {
            if (bandTop < 0)
                bandTop = y;
            left = std::min(left, first);
            right = std::max(right, last);
            std::memcpy(drawn.shown.scanLine(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
        } else if (bandTop >= 0) {
            PutRows(image, bandTop, y - 1, left, right, scale, at);
            put = true;
            bandTop = -1;
            left = image.width();
            right = -1;
        }
    }
    if (put)
        xcb_flush(c);
    return true;
}

void XcbWindowCanvas::PutRows(const QImage& image, int top, int bottom, int left, int right, int scale, QPoint at)
{
    ScaleInto(image, top, bottom, left, right, scale, pixels_);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
        static_cast<std::uint16_t>((right - left + 1) * scale), static_cast<std::uint16_t>((bottom - top + 1) * scale),
        static_cast<std::int16_t>(at.x() + left * scale), static_cast<std::int16_t>(at.y() + top * scale), 0, depth_,
        static_cast<std::uint32_t>(pixels_.size() * sizeof(std::uint32_t)),
        reinterpret_cast<const std::uint8_t*>(pixels_.data()));
}

XcbWindowCanvas::Area& XcbWindowCanvas::Follow(QWidget& area, QWidget& native)
{
    QWindow* window = native.windowHandle();
    if (areaWindow_ != window) {
        if (areaWindow_)
            areaWindow_->removeEventFilter(&paintWatch_);
        areaWindow_ = window;
        if (window)
            window->installEventFilter(&paintWatch_);
        ForgetShown();
    }
    std::erase_if(areas_, [](const Area& a) { return a.widget.isNull(); });
    for (Area& known : areas_) {
        if (known.widget == &area)
            return known;
    }
    area.installEventFilter(&paintWatch_);
    return areas_.emplace_back(Area{&area, QImage()});
}

void XcbWindowCanvas::ForgetShown()
{
    for (Area& area : areas_)
        area.shown = QImage();
}

bool XcbWindowCanvas::PaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The toolkit's picture of an area replaces what was put there; the next image goes whole.
    switch (event->type()) {
    case QEvent::Expose:
        // The toolkit would show its own picture of the areas, older than what was put
        // there: it paints them afresh before it shows the window.
        for (Area& area : canvas_.areas_) {
            if (area.widget)
                area.widget->update();
        }
        [[fallthrough]];
    case QEvent::Paint:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Hide:
        if (watched == canvas_.areaWindow_) {
            canvas_.ForgetShown();
            break;
        }
        for (Area& area : canvas_.areas_) {
            if (area.widget == watched)
                area.shown = QImage();
        }
        break;
    default:
        break;
    }
    return false;
}

bool XcbWindowCanvas::Adopt(xcb_connection_t* c, xcb_window_t window)
{
    if (window == window_)
        return drawable_;
    Release();
    ForgetShown();
    window_ = window;
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (!geometry || !attributes)
        return false;
    const xcb_visualtype_t* visual = FindVisual(c, attributes->visual);
    if (!visual || !TakesRgb32(c, *visual, geometry->depth))
        return false;
    depth_ = geometry->depth;
    gc_ = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    drawable_ = true;
    return true;
}

void XcbWindowCanvas::Release()
{
    // The platform, and this canvas with it, can outlive the application and its
    // connection.
    if (gc_ != 0 && connection_ == XcbConnection())
        xcb_free_gc(connection_, gc_);
    gc_ = 0;
    window_ = 0;
    drawable_ = false;
}

} // namespace platform
