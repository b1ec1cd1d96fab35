#pragma once
// Colour values as the deck stores them: 0x00BBGGRR for a plain colour, or
// 0x80000000 + n for system colour n, resolved from the palette when drawn.

#include <QColor>
#include <QPalette>
#include <cstdint>

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clBtnHighlight = 0x80000014;

// System colours 15 (button face), 16 (button shadow) and 20 (button
// highlight) come from the palette; any other system index has no
// counterpart here and resolves to black.
QColor ColorToQColor(TColor c, const QPalette& p);
TColor QColorToColor(QColor c);
