#pragma once
// The volume bar: eight thin segments lit from the bottom, one per level
// 0..8. A left press steps the level up, a right press down; the release
// reports a click, on which the owner applies the level. The bar does not
// keep the mouse: a release away from it reaches neither OnMouseUp nor OnClick.
// Each notch of the wheel over the bar acts as a click: up as the left button,
// down as the right.

#include "components/Colour.h"
#include "components/Events.h"

#include <QWidget>

class TVolumebar : public QWidget {
    Q_OBJECT
public:
    explicit TVolumebar(QWidget* parent);

    int Volume() const { return FVolume; }
    // Values outside 0..8 are ignored.
    void SetVolume(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

protected:
    virtual void Click();
    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int FVolume = 0;
    TColor FColor = 0;
    bool FLeftClicked = false;
    int FWheelTravel = 0; // eighths of a degree turned and not yet stepped
};
