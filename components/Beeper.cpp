/*
 * Paints the two dots from a stored colour and an on/off flag; each setter asks for a repaint only
 * when its value really changes, and the palette is consulted at paint time.
 */
#include "components/Beeper.h"

#include <QPainter>

TBeeper::TBeeper(QWidget* parent) : QWidget(parent)
{
    // Clicks on the readout reach nothing, not even the window behind it.
    setAttribute(Qt::WA_NoMousePropagation);
    resize(8, 9);
}

void TBeeper::Setactive(bool Value)
{
    if (Value == Factive)
        return;
    Factive = Value;
    update();
}

void TBeeper::Setcolor(TColor Value)
{
    if (Value == Fcolor)
        return;
    Fcolor = Value;
    update();
}

void TBeeper::paintEvent(QPaintEvent*)
{
    if (!Factive)
        return;
    QPainter canvas(this);
    const QColor colour = ColorToQColor(Fcolor, palette());
    canvas.fillRect(2, 2, 1, 2, colour);
    canvas.fillRect(2, 6, 1, 2, colour);
}
