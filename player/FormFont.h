#pragma once
// The font the deck and its dialogs are laid out for, at a pixel height so that
// the layout holds at any screen resolution.

#include <QFont>

inline QFont FormFont(int pixelSize)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    return font;
}
