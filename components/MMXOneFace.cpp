/*
 * Turns Qt mouse, key, focus and enter or leave events into a small press state, and paints a
 * recoloured bitmap from it. Mouse events pass HitTest and then reach the virtual MouseDown,
 * MouseMove and MouseUp; keys call MouseDown and MouseUp directly with the centre point. FPressed
 * records a press in progress, FPressState the look drawn, FHovered the pointer look and FCaptured
 * the held left mouse button. Derived kinds choose the glyph through the face functions, and the
 * repeating kind adds a timer around the same press and release. Glyphs must enter through
 * StoreGlyph, since recolouring relies on the pixel format it sets.
 */
#include "components/MMXOneFace.h"

#include <QHideEvent>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {
// These colours carry no alpha, so a pixel is masked with kRgbMask before it is compared with
// them.
constexpr QRgb kKeyColour = 0xC0C0C0;
constexpr QRgb kInkColour = 0xFF0000;
constexpr QRgb kBevelColour = 0x808080;
constexpr QRgb kRgbMask = 0xFFFFFF;
constexpr int kFirstRepeatMs = 400;
constexpr int kNextRepeatMs = 100;

// A point outside the bitmap is not a key pixel. HitTest therefore lets a drag or release beyond
// the glyph through, which MouseMove and MouseUp need to notice that the pointer has left.
bool IsKeyPixel(const QImage& Glyph, QPoint At)
{
    return Glyph.valid(At) && (Glyph.pixel(At) & kRgbMask) == kKeyColour;
}

// Work must have 32 bits per pixel, because each scan line is read as an array of QRgb. From has
// no alpha, while the written colour is made opaque.
void ReplaceColour(QImage& Work, QRgb From, QColor To)
{
    const QRgb to = To.rgb() | 0xFF000000;
    for (int y = 0; y < Work.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(Work.scanLine(y));
        for (int x = 0; x < Work.width(); ++x) {
            if ((line[x] & kRgbMask) == From)
                line[x] = to;
        }
    }
}

QPoint EventPoint(const QMouseEvent* event)
{
    return event->position().toPoint();
}
} // namespace

TMMXButton::TMMXButton(QWidget* parent) : QWidget(parent)
{
    // The glyph covers the whole rectangle, so nothing behind it is painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are reported while no button is held, as the owner's OnMouseMove expects.
    setMouseTracking(true);
    // A click leaves the focus where it was: only a keyboard user moves it here.
    setFocusPolicy(Qt::TabFocus);
    // SetBounds cannot be used here: it calls AutoSizeFace, which by default calls PaintFace, and
    // that is still pure virtual while this constructor runs.
    setGeometry(0, 0, 18, 18);
}

// Switching on resizes the button to its glyph at once; switching off keeps the size it has then.
void TMMXButton::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    SetBounds(x(), y(), width(), height());
}

void TMMXButton::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const int face = AutoSizeFace();
    // Without a face or a glyph to measure, the requested size is used even with AutoSize on.
    if (FAutoSize && face != kNoFace && !GlyphOf(face).isNull()) {
        AWidth = GlyphOf(face).width();
        AHeight = GlyphOf(face).height();
    }
    setGeometry(ALeft, ATop, AWidth, AHeight);
}

void TMMXButton::StoreGlyph(int FaceIndex, const QImage& Value)
{
    QImage& glyph = FGlyph[std::size_t(FaceIndex)];
    if (&glyph == &Value)
        return;
    // RGB32 gives ReplaceColour the pixel layout it reads. The geometry stays as it is; only
    // SetBounds takes the size from a glyph.
    glyph = Value.isNull() ? QImage() : Value.convertToFormat(QImage::Format_RGB32);
    update();
}

void TMMXButton::StoreColor(int FaceIndex, TColor TFaceColors::*Which, TColor Value)
{
    TColor& stored = FColors[std::size_t(FaceIndex)].*Which;
    if (stored == Value)
        return;
    stored = Value;
    update();
}

bool TMMXButton::InsideClient(int X, int Y) const
{
    // The bottom edge counts as inside, the right edge does not.
    return X >= 0 && X < width() && Y >= 0 && Y <= height();
}

// Without a face the whole widget reacts; with a face whose glyph is still empty, nothing does.
bool TMMXButton::HitTest(QPoint At) const
{
    const int face = HitTestFace();
    if (face == kNoFace)
        return true;
    const QImage& glyph = GlyphOf(face);
    return !glyph.isNull() && !IsKeyPixel(glyph, At);
}

void TMMXButton::RecolourGlyph(QPainter& Canvas, const QImage& Glyph, TColor Ink, TColor Bevel) const
{
    if (Glyph.isNull())
        return;
    // The order matters: an ink equal to the bevel grey becomes the bevel, and
    // a face colour equal to red or grey is recoloured again.
    QImage work = Glyph.copy();
    ReplaceColour(work, kKeyColour, ColorToQColor(clBtnFace, palette()));
    ReplaceColour(work, kInkColour, ColorToQColor(Ink, palette()));
    ReplaceColour(work, kBevelColour, ColorToQColor(Bevel, palette()));
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Canvas.drawImage(QRect(QPoint(0, 0), work.size()), work);
}

void TMMXButton::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    const int face = PaintFace();
    const QImage* glyph = face == kNoFace ? nullptr : &GlyphOf(face);
    // WA_OpaquePaintEvent stops Qt from clearing the background, so whatever the glyph leaves
    // uncovered has to be filled here.
    if (!glyph || glyph->isNull() || glyph->width() < width() || glyph->height() < height())
        canvas.fillRect(rect(), ColorToQColor(clBtnFace, palette()));
    if (!glyph || glyph->isNull())
        return;
    const TFaceColors& colours = FColors[std::size_t(face)];
    // The first match wins: disabled hides a press, and a press hides the hover look.
    if (!isEnabled())
        RecolourGlyph(canvas, *glyph, colours.Disable, clBtnShadow);
    else if (FPressState == TPressState::Down)
        RecolourGlyph(canvas, *glyph, colours.Down, clBtnHighlight);
    else if (FHovered)
        RecolourGlyph(canvas, *glyph, colours.Focus, clBtnShadow);
    else
        RecolourGlyph(canvas, *glyph, colours.Up, clBtnShadow);
    if (FFocusMarked)
        PaintFocusMark(canvas);
}

void TMMXButton::PaintFocusMark(QPainter& Canvas) const
{
    // A dotted frame on the button's edge, over the corners outside its round shape.
    Canvas.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The owner's handler runs first, so it still sees Pressed() as it was before this press, and if
// it disables the button no press begins. Other buttons only raise the event.
void TMMXButton::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
    if (Button == Qt::LeftButton && isEnabled()) {
        FPressState = TPressState::Down;
        repaint();
        FPressed = true;
    }
}

// Dragging off a pressed button raises its look and dragging back lowers it again. FPressed stays
// set throughout, so the release can still click.
void TMMXButton::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, Shift, X, Y);
    if (!FPressed)
        return;
    const TPressState state = InsideClient(X, Y) ? TPressState::Down : TPressState::Up;
    if (state != FPressState) {
        FPressState = state;
        repaint();
    }
}

void TMMXButton::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
    if (!FPressed)
        return;
    // The press is closed and the position judged before Click, so a handler that moves, resizes
    // or disables the button finds it already released.
    FPressed = false;
    const bool inside = InsideClient(X, Y);
    FPressState = TPressState::Up;
    FHovered = false;
    // The raised look shows before a slow click handler runs.
    repaint();
    if (inside)
        Click();
    // The handler may have taken time or changed the windows, so the hover look is worked out
    // afresh from the real pointer position.
    UpdateHover();
    update();
}

void TMMXButton::Click()
{
    if (OnClick)
        OnClick(this);
}

// The widgetAt test is needed as well as the pixel test: a pointer outside the glyph counts as not
// silver, and another window may cover the button.
void TMMXButton::UpdateHover()
{
    const int face = HoverFace();
    const QImage& glyph = GlyphOf(face);
    const QPoint global = QCursor::pos();
    FHovered = isEnabled() && !glyph.isNull() && !IsKeyPixel(glyph, mapFromGlobal(global))
        && QApplication::widgetAt(global) == this;
}

void TMMXButton::mousePressEvent(QMouseEvent* event)
{
    // Set before the hit test, so a press on a silver pixel also counts as captured although
    // MouseDown never hears of it.
    if (event->button() == Qt::LeftButton)
        FCaptured = true;
    const QPoint at = EventPoint(event);
    if (HitTest(at))
        MouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void TMMXButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TMMXButton::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = EventPoint(event);
    if (HitTest(at))
        MouseMove(event->modifiers(), at.x(), at.y());
}

void TMMXButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before MouseUp, so HoldsCapture() is already false in the click handler and a repeat
    // tick arriving meanwhile does not click.
    if (event->button() == Qt::LeftButton)
        FCaptured = false;
    const QPoint at = EventPoint(event);
    if (HitTest(at))
        MouseUp(event->button(), event->modifiers(), at.x(), at.y());
}

void TMMXButton::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (FPressed || FCaptured)
        CancelPress();
}

bool TMMXButton::FocusComesBack(Qt::FocusReason Reason)
{
    return Reason == Qt::ActiveWindowFocusReason || Reason == Qt::PopupFocusReason;
}

void TMMXButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The mark also comes back with the focus a Tab gave, after another window or a menu.
    const bool marked = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || (FocusComesBack(event->reason()) && FMarkKept);
    // The kept mark serves one return of the focus only.
    FMarkKept = false;
    if (marked != FFocusMarked) {
        FFocusMarked = marked;
        update();
    }
}

void TMMXButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The key's release will go to another widget, so the press ends here without a click.
    if (FKeyHeld)
        CancelPress();
    // Must be read before the mark is cleared below.
    FMarkKept = FFocusMarked && FocusComesBack(event->reason());
    if (FFocusMarked) {
        FFocusMarked = false;
        update();
    }
}

void TMMXButton::keyPressEvent(QKeyEvent* event)
{
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad modifier is allowed because the numeric pad's Enter carries it. An ignored key
    // goes on to the parent widget.
    if (!FFocusMarked || !press || (event->modifiers() & ~Qt::KeypadModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    // Space presses while held, as the mouse button does; Enter clicks at once.
    if (!event->isAutoRepeat() && !FKeyHeld)
        KeyDown();
    // Enter is pressed and released in one event; its auto-repeats find no key held and do
    // nothing. Enter during a held Space ends that press with a click, and the later release of
    // Space is ignored.
    if (event->key() != Qt::Key_Space)
        KeyUp();
}

void TMMXButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space || !FKeyHeld) {
        event->ignore();
        return;
    }
    event->accept();
    // Auto-repeat can deliver releases while the key is still down; they must not end the press.
    if (!event->isAutoRepeat())
        KeyUp();
}

// Skips HitTest, so a silver centre pixel does not matter; an 18 x 18 button gets the point (9,
// 9). FCaptured stays false, so a held Space does not repeat the click on a repeating button.
void TMMXButton::KeyDown()
{
    FKeyHeld = true;
    MouseDown(Qt::LeftButton, Qt::NoModifier, width() / 2, height() / 2);
}

void TMMXButton::KeyUp()
{
    if (!FKeyHeld)
        return;
    FKeyHeld = false;
    MouseUp(Qt::LeftButton, Qt::NoModifier, width() / 2, height() / 2);
}

// Resets the state without raising OnMouseUp or OnClick and without repainting, which is left to
// the caller.
void TMMXButton::CancelPress()
{
    FKeyHeld = false;
    FCaptured = false;
    FPressed = false;
    FPressState = TPressState::Up;
    FHovered = false;
}

void TMMXButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Another program in the foreground gets no focus look from a passing pointer.
    if (QApplication::activeWindow() && !FHovered && isEnabled()) {
        FHovered = true;
        update();
    }
}

void TMMXButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (FHovered && isEnabled()) {
        FHovered = false;
        update();
    }
}

void TMMXButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Disabling makes this false. Enabling needs the check because a pointer already resting
        // on the button brings no new enter event.
        UpdateHover();
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

bool TMMXButton::event(QEvent* event)
{
    // Qt drops mouse events to a disabled widget; a press held since before
    // the button was disabled must still be able to end.
    if (!isEnabled() && FCaptured) {
        if (event->type() == QEvent::MouseMove) {
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

TMMX1Button::TMMX1Button(QWidget* parent) : TMMXButton(parent) {}

TMMXRepeatButton::TMMXRepeatButton(QWidget* parent) : TMMX1Button(parent) {}

void TMMXRepeatButton::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    TMMX1Button::MouseDown(Button, Shift, X, Y);
    if (!RepeatEnabled)
        return;
    if (!RepeatTimer) {
        RepeatTimer = new QTimer(this);
        QObject::connect(RepeatTimer, &QTimer::timeout, this, [this] { RepeatTimerTimer(); });
    }
    // Earlier ticks left the shorter interval in the timer, so each press sets the long first
    // delay again.
    RepeatTimer->setInterval(kFirstRepeatMs);
    RepeatTimer->start();
}

// The base class clicks on release too: a button held for about 650 ms clicks near 400, 500 and
// 600 ms and once more when let go. Afterwards the plain raised look replaces the hover result the
// base has just computed.
void TMMXRepeatButton::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    TMMX1Button::MouseUp(Button, Shift, X, Y);
    if (!RepeatTimer)
        return;
    RepeatTimer->stop();
    FPressState = TPressState::Up;
    FHovered = false;
    repaint();
}

void TMMXRepeatButton::CancelPress()
{
    TMMX1Button::CancelPress();
    if (RepeatTimer)
        RepeatTimer->stop();
}

void TMMXRepeatButton::RepeatTimerTimer()
{
    if (!RepeatTimer)
        return;
    RepeatTimer->setInterval(kNextRepeatMs);
    // The timer runs on while the pointer is dragged off, so the repeats resume when it comes
    // back.
    if (!HoldsCapture() || FPressState != TPressState::Down)
        return;
    try {
        Click();
    } catch (...) {
        // Stopped before rethrowing, so a failing handler is not called again at every tick.
        RepeatTimer->stop();
        throw;
    }
}

TMMXFacedButton::TMMXFacedButton(QWidget* parent) : TMMXButton(parent) {}

void TMMXFacedButton::FaceChanged()
{
    if (OnChangeFace)
        OnChangeFace(this);
}

TMMX2Button::TMMX2Button(QWidget* parent) : TMMXFacedButton(parent) {}

void TMMX2Button::SetFace(quint8 Value)
{
    if (Value == FFace)
        return;
    FFace = Value;
    update();
    // Comes after the new face is stored, so the handler reads the new value. Setting the same
    // face again raises nothing.
    FaceChanged();
}

TMMX3Button::TMMX3Button(QWidget* parent) : TMMXFacedButton(parent) {}

void TMMX3Button::SetFace(quint8 Value)
{
    if (Value == FFace)
        return;
    FFace = Value;
    FaceChanged();
    update();
}

TMMXNumButton::TMMXNumButton(QWidget* parent) : TMMX3Button(parent) {}

void TMMXNumButton::SetNumber(quint8 Value)
{
    if (Value == FNumber)
        return;
    FNumber = Value;
    // Track 7 gives face 1 and track 23 gives face 3; from 30 on the face is above 3 and nothing
    // is drawn. Going from 12 to 15 keeps face 2, so only the hint changes.
    SetFace(quint8(Value / 10 + 1));
    setToolTip(QStringLiteral("Track %1").arg(Value));
}
