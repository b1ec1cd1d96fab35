#pragma once
// The font the deck and its dialogs are laid out for, at a pixel height so that
// the layout holds at any screen resolution, and the way a label keeps its text
// whole when the desktop's stand-in for that font is wider.

#include <QFont>
#include <QLabel>
#include <QRect>

#include <algorithm>
#include <initializer_list>

inline QFont FormFont(int pixelSize)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    return font;
}

struct TLabelPlace {
    QLabel* label;
    QRect place; // where the form puts it
};

// Right-aligned labels that go together (they share a font) at their places in
// the form: each keeps its right edge and grows to the left (and down) to show
// its text whole; where the room up to the form's left edge is too narrow for
// one of them, their font gets smaller until each text fits.
inline void PlaceRightAligned(std::initializer_list<TLabelPlace> labels)
{
    constexpr int kSmallestPixelSize = 6;
    const auto allFit = [&labels] {
        return std::all_of(labels.begin(), labels.end(),
            [](const TLabelPlace& l) { return l.label->sizeHint().width() <= l.place.right() + 1; });
    };
    if (labels.size() == 0)
        return;
    QFont font = labels.begin()->label->font();
    while (!allFit() && font.pixelSize() > kSmallestPixelSize) {
        font.setPixelSize(font.pixelSize() - 1);
        for (const TLabelPlace& l : labels)
            l.label->setFont(font);
    }
    for (const TLabelPlace& l : labels) {
        l.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int width = std::max(l.place.width(), l.label->sizeHint().width());
        const int height = std::max(l.place.height(), l.label->sizeHint().height());
        l.label->setGeometry(l.place.right() + 1 - width, l.place.top(), width, height);
    }
}
