#pragma once
// The dot-matrix font of the text line: 37 cells of 7 × 9 pixels side by side
// (blank, 0-9, A-Z) in a 260 × 9 picture, white dots on black, lit only on the
// even rows.

#include <QImage>

QImage TextFontBitmap();
