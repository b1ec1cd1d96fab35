#pragma once
// The deck's glyph buttons. Each draws a small bitmap whose colours carry a
// meaning: silver (0xC0C0C0) is outside the button's shape and shows the
// button face, pure red is the symbol and takes the colour of the current
// look, grey (0x808080) is the edge and follows the raised or pressed bevel.
// Mouse events over silver pixels are ignored, so only the round shape reacts.
// The buttons take the keyboard focus by Tab only; a button reached so shows a
// focus mark and Space or Enter presses it as the left mouse button would. A
// button that has the focus for any other reason looks and acts as without it,
// and leaves its keys to its owner.

#include "components/Colour.h"
#include "components/Events.h"

#include <QImage>
#include <QWidget>
#include <array>

class QTimer;

enum class TPressState : quint8 { Up, Down };

struct TFaceColors {
    TColor Up = 0;
    TColor Down = 0;
    TColor Focus = 0;
    TColor Disable = 0;
};

// Behaviour shared by the whole family; the kinds below differ only in their
// faces and in which glyph the mouse and pointer checks test.
class TMMXButton : public QWidget {
    Q_OBJECT
public:
    bool Pressed() const { return FPressed; }
    bool Hovered() const { return FHovered; }
    TPressState PressState() const { return FPressState; }
    // True while a left press that reached this button is held: the mouse
    // then belongs to it even outside its bounds.
    bool HoldsCapture() const { return FCaptured; }
    // True while the button has the focus that a Tab gave it.
    bool FocusMarked() const { return FFocusMarked; }

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    // Applies position and size; with AutoSize the size is that of the glyph.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    TNotifyEvent OnClick;
    // Kept for the owner's wiring; a double click arrives as a second press
    // and a second click, so this is never raised.
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    static constexpr int kNoFace = -1;

    explicit TMMXButton(QWidget* parent);

    // Face index (0-based) whose glyph and colours are painted, or kNoFace.
    virtual int PaintFace() const = 0;
    // Face whose glyph the mouse handlers test, or kNoFace for no test.
    virtual int HitTestFace() const { return 0; }
    // Face whose glyph the pointer re-check after a release tests.
    virtual int HoverFace() const { return 0; }
    virtual int AutoSizeFace() const { return PaintFace(); }

    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void Click();

    void StoreGlyph(int FaceIndex, const QImage& Value);
    void StoreColor(int FaceIndex, TColor TFaceColors::*Which, TColor Value);
    const QImage& GlyphOf(int FaceIndex) const { return FGlyph[std::size_t(FaceIndex)]; }
    TColor ColorOf(int FaceIndex, TColor TFaceColors::*Which) const { return FColors[std::size_t(FaceIndex)].*Which; }
    void UpdateHover();
    bool InsideClient(int X, int Y) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Ends a press whose release will never come here (the button was hidden while held).
    virtual void CancelPress();

    bool FPressed = false;
    bool FHovered = false;
    bool FAutoSize = false;
    TPressState FPressState = TPressState::Up;

private:
    bool HitTest(QPoint At) const;
    void PaintFocusMark(QPainter& Canvas) const;
    // A focus that leaves for this reason returns for it too.
    static bool FocusComesBack(Qt::FocusReason Reason);
    // A key press as the left mouse button at the button's centre.
    void KeyDown();
    void KeyUp();
    void RecolourGlyph(QPainter& Canvas, const QImage& Glyph, TColor Ink, TColor Bevel) const;

    std::array<QImage, 3> FGlyph;
    std::array<TFaceColors, 3> FColors;
    bool FCaptured = false;
    bool FFocusMarked = false;
    bool FMarkKept = false; // the focus left for a while only: another window, a menu
    bool FKeyHeld = false;
};

class TMMX1Button : public TMMXButton {
    Q_OBJECT
public:
    explicit TMMX1Button(QWidget* parent);

    const QImage& Glyph() const { return GlyphOf(0); }
    void SetGlyph(const QImage& Value) { StoreGlyph(0, Value); }
    TColor UpColor() const { return ColorOf(0, &TFaceColors::Up); }
    TColor DownColor() const { return ColorOf(0, &TFaceColors::Down); }
    TColor FocusColor() const { return ColorOf(0, &TFaceColors::Focus); }
    TColor DisableColor() const { return ColorOf(0, &TFaceColors::Disable); }
    void SetUpColor(TColor Value) { StoreColor(0, &TFaceColors::Up, Value); }
    void SetDownColor(TColor Value) { StoreColor(0, &TFaceColors::Down, Value); }
    void SetFocusColor(TColor Value) { StoreColor(0, &TFaceColors::Focus, Value); }
    void SetDisableColor(TColor Value) { StoreColor(0, &TFaceColors::Disable, Value); }

protected:
    int PaintFace() const override { return 0; }
};

// Holding the button on its glyph repeats the click: the first repeat comes
// 400 ms after the press, the following ones every 100 ms.
class TMMXRepeatButton : public TMMX1Button {
    Q_OBJECT
public:
    explicit TMMXRepeatButton(QWidget* parent);

    // Tick handler of RepeatTimer.
    void RepeatTimerTimer();

    QTimer* RepeatTimer = nullptr;
    bool RepeatEnabled = true;

protected:
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void CancelPress() override;
};

// Common ground of the kinds that show one of several faces.
class TMMXFacedButton : public TMMXButton {
    Q_OBJECT
public:
    quint8 Face() const { return FFace; }
    virtual void SetFace(quint8 Value) = 0;

    const QImage& Glyph1() const { return GlyphOf(0); }
    const QImage& Glyph2() const { return GlyphOf(1); }
    void SetGlyph1(const QImage& Value) { StoreGlyph(0, Value); }
    void SetGlyph2(const QImage& Value) { StoreGlyph(1, Value); }

    void SetUpColor1(TColor Value) { StoreColor(0, &TFaceColors::Up, Value); }
    void SetDownColor1(TColor Value) { StoreColor(0, &TFaceColors::Down, Value); }
    void SetFocusColor1(TColor Value) { StoreColor(0, &TFaceColors::Focus, Value); }
    void SetDisableColor1(TColor Value) { StoreColor(0, &TFaceColors::Disable, Value); }
    void SetUpColor2(TColor Value) { StoreColor(1, &TFaceColors::Up, Value); }
    void SetDownColor2(TColor Value) { StoreColor(1, &TFaceColors::Down, Value); }
    void SetFocusColor2(TColor Value) { StoreColor(1, &TFaceColors::Focus, Value); }
    void SetDisableColor2(TColor Value) { StoreColor(1, &TFaceColors::Disable, Value); }
    TColor UpColor1() const { return ColorOf(0, &TFaceColors::Up); }
    TColor DownColor1() const { return ColorOf(0, &TFaceColors::Down); }
    TColor FocusColor1() const { return ColorOf(0, &TFaceColors::Focus); }
    TColor DisableColor1() const { return ColorOf(0, &TFaceColors::Disable); }
    TColor UpColor2() const { return ColorOf(1, &TFaceColors::Up); }
    TColor DownColor2() const { return ColorOf(1, &TFaceColors::Down); }
    TColor FocusColor2() const { return ColorOf(1, &TFaceColors::Focus); }
    TColor DisableColor2() const { return ColorOf(1, &TFaceColors::Disable); }

    TNotifyEvent OnChangeFace;

protected:
    explicit TMMXFacedButton(QWidget* parent);
    virtual void FaceChanged();

    quint8 FFace = 1;
};

// Face 1 shows Glyph1, any other value Glyph2.
class TMMX2Button : public TMMXFacedButton {
    Q_OBJECT
public:
    explicit TMMX2Button(QWidget* parent);
    void SetFace(quint8 Value) override;

protected:
    int PaintFace() const override { return FFace == 1 ? 0 : 1; }
};

// Faces 1 to 3; any other face draws nothing and skips the glyph test.
class TMMX3Button : public TMMXFacedButton {
    Q_OBJECT
public:
    explicit TMMX3Button(QWidget* parent);
    void SetFace(quint8 Value) override;

    const QImage& Glyph3() const { return GlyphOf(2); }
    void SetGlyph3(const QImage& Value) { StoreGlyph(2, Value); }
    void SetUpColor3(TColor Value) { StoreColor(2, &TFaceColors::Up, Value); }
    void SetDownColor3(TColor Value) { StoreColor(2, &TFaceColors::Down, Value); }
    void SetFocusColor3(TColor Value) { StoreColor(2, &TFaceColors::Focus, Value); }
    void SetDisableColor3(TColor Value) { StoreColor(2, &TFaceColors::Disable, Value); }
    TColor UpColor3() const { return ColorOf(2, &TFaceColors::Up); }
    TColor DownColor3() const { return ColorOf(2, &TFaceColors::Down); }
    TColor FocusColor3() const { return ColorOf(2, &TFaceColors::Focus); }
    TColor DisableColor3() const { return ColorOf(2, &TFaceColors::Disable); }

protected:
    int PaintFace() const override { return FFace >= 1 && FFace <= 3 ? FFace - 1 : kNoFace; }
    int HitTestFace() const override { return PaintFace(); }
    int AutoSizeFace() const override { return FFace == 1 ? 0 : FFace == 2 ? 1 : 2; }
};

// A track button: its number picks the face (tens digit + 1) and the hint.
class TMMXNumButton : public TMMX3Button {
    Q_OBJECT
public:
    explicit TMMXNumButton(QWidget* parent);

    quint8 Number() const { return FNumber; }
    void SetNumber(quint8 Value);

private:
    quint8 FNumber = 0;
};
