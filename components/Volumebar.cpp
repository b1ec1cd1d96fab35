/*
 * Draws a level as eight lines and turns presses, releases and wheel notches into level steps and
 * events. MouseDown is where input changes FVolume; MouseUp and Click only report, so a handler of
 * OnClick reads the level already stepped. The wheel goes through the same three methods as the
 * buttons, which keeps both kinds of input alike for the owner. SetVolume and SetColor repaint
 * without raising an event.
 */
#include "components/Volumebar.h"

#include "components/GdiLine.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
constexpr int kMaxLevel = 8;
constexpr int kSegmentCount = 8;
constexpr int kWheelNotch = 120;
} // namespace

TVolumebar::TVolumebar(QWidget* parent) : QWidget(parent)
{
    resize(16, 16);
}

void TVolumebar::SetVolume(int Value)
{
    if (Value < 0 || Value > kMaxLevel || Value == FVolume)
        return;
    FVolume = Value;
    update();
}

void TVolumebar::SetColor(TColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    update();
}

void TVolumebar::Click()
{
    if (OnClick)
        OnClick(this);
}

void TVolumebar::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
    // OnMouseDown has already run, so its handler still sees the old level. A left press at 8 or a
    // right press at 0 steps nothing, but the release still clicks.
    if (Button == Qt::LeftButton && FVolume < kMaxLevel)
        ++FVolume;
    else if (Button == Qt::RightButton && FVolume > 0)
        --FVolume;
    // The new level shows while the button is still down.
    repaint();
}

void TVolumebar::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
    if (rect().contains(X, Y))
        Click();
    update();
}

void TVolumebar::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    const QColor lit = ColorToQColor(FColor, palette());
    canvas.setPen(ColorToQColor(clGray, palette()));
    for (int i = 0; i < kSegmentCount; ++i) {
        // The loop runs from the top down and changes pen once. At level 3 the change comes at i =
        // 5, so rows 11, 13 and 15 are lit; at level 0 it would come at 8, which the loop never
        // reaches.
        if (i == kSegmentCount - FVolume)
            canvas.setPen(lit);
        const int row = 2 * i + 1;
        GdiLine(canvas, QPoint(1, row), QPoint(width() - 1, row));
    }
}

void TVolumebar::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        FLeftClicked = true;
    MouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void TVolumebar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a quick pair as a double click; taken as a press, it steps
    // the level too.
    mousePressEvent(event);
}

void TVolumebar::mouseMoveEvent(QMouseEvent*) {}

void TVolumebar::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const bool leftClick = event->button() == Qt::LeftButton && FLeftClicked;
    // Cleared before the bounds test, so a release outside the bar leaves no click pending.
    if (event->button() == Qt::LeftButton)
        FLeftClicked = false;
    if (!rect().contains(at))
        return;
    // A left release over the bar clicks once before the mouse-up as well.
    if (leftClick)
        Click();
    MouseUp(event->button(), event->modifiers(), at.x(), at.y());
}

void TVolumebar::wheelEvent(QWheelEvent* event)
{
    // Fine-grained wheels and touch pads report fractions of a notch: only whole
    // notches step, so a light stroke never sweeps the level up the scale. A turn
    // the other way starts counting afresh.
    const int delta = event->angleDelta().y();
    if ((delta > 0 && FWheelTravel < 0) || (delta < 0 && FWheelTravel > 0))
        FWheelTravel = 0;
    FWheelTravel += delta;
    const QPoint at = event->position().toPoint();
    // A delta of 300 from rest steps twice and leaves 60 for the next event.
    while (FWheelTravel >= kWheelNotch || FWheelTravel <= -kWheelNotch) {
        const bool up = FWheelTravel > 0;
        FWheelTravel += up ? -kWheelNotch : kWheelNotch;
        const Qt::MouseButton button = up ? Qt::LeftButton : Qt::RightButton;
        MouseDown(button, event->modifiers(), at.x(), at.y());
        if (up)
            Click();
        MouseUp(button, event->modifiers(), at.x(), at.y());
    }
    event->accept();
}
