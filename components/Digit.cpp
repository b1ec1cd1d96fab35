#include "components/Digit.h"

#include "components/GdiLine.h"

#include <QPainter>
#include <array>

namespace {
struct Segment {
    QPoint From;
    QPoint To;
};

// Top, upper left, upper right, middle, lower left, lower right, bottom; each
// line leaves out its end point, so the cell's corners stay dark.
constexpr std::array<Segment, 7> kSegments = {{
    {{1, 0}, {4, 0}},
    {{0, 1}, {0, 4}},
    {{4, 1}, {4, 4}},
    {{1, 4}, {4, 4}},
    {{0, 5}, {0, 8}},
    {{4, 5}, {4, 8}},
    {{1, 8}, {4, 8}},
}};

// Bit i lights segment i of kSegments.
constexpr std::array<quint8, 10> kLitSegments = {
    0b1110111, // 0
    0b0100100, // 1
    0b1011101, // 2
    0b1101101, // 3
    0b0101110, // 4
    0b1101011, // 5
    0b1111010, // 6: no top segment
    0b0100101, // 7
    0b1111111, // 8
    0b1101111, // 9
};
} // namespace

TDigit::TDigit(QWidget* parent) : QWidget(parent)
{
    // Clicks on the readout reach nothing, not even the window behind it.
    setAttribute(Qt::WA_NoMousePropagation);
    resize(4, 10);
}

void TDigit::SetValue(quint8 Value)
{
    if (Value == FValue)
        return;
    FValue = Value;
    update();
}

void TDigit::Setcolor(TColor Value)
{
    if (Value == Fcolor)
        return;
    Fcolor = Value;
    update();
}

void TDigit::paintEvent(QPaintEvent*)
{
    if (FValue >= kLitSegments.size())
        return;
    QPainter canvas(this);
    canvas.setPen(ColorToQColor(Fcolor, palette()));
    const quint8 lit = kLitSegments[FValue];
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        if (lit & (1u << i))
            GdiLine(canvas, kSegments[i].From, kSegments[i].To);
    }
}
