/*
 * Translates between packed TColor values and QColor; the way back packs plain RGB, so a system
 * colour returns as whatever the palette gave.
 */
#include "components/Colour.h"

namespace {
constexpr TColor kSystemColourFlag = 0x80000000;

QColor SystemColour(TColor index, const QPalette& p)
{
    switch (index) {
    case 15:
        return p.color(QPalette::Button);
    case 16:
        return p.color(QPalette::Dark);
    case 20:
        return p.color(QPalette::Light);
    default:
        return QColor(Qt::black);
    }
}
} // namespace

QColor ColorToQColor(TColor c, const QPalette& p)
{
    // clBtnShadow, 0x80000010, has the top bit set and masks to 16, the palette's Dark.
    if (c & kSystemColourFlag)
        return SystemColour(c & 0xFF, p);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor QColorToColor(QColor c)
{
    const QRgb rgb = c.rgb();
    return TColor(qRed(rgb)) | (TColor(qGreen(rgb)) << 8) | (TColor(qBlue(rgb)) << 16);
}
