#pragma once
// Helpers shared by the control tests: rendering a control onto a known
// background, feeding it mouse events directly, and counting its paints.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace quenda_test {

// Renders only what the control paints itself, over `background`, at the
// given device pixel ratio.
inline QImage RenderOver(QWidget& control, QColor background, int ratio = 1)
{
    QImage image(control.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    control.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    image.setDevicePixelRatio(1);
    return image;
}

inline void SendMouse(QWidget& control, QEvent::Type type, Qt::MouseButton button, QPoint at,
    Qt::MouseButtons held = Qt::NoButton)
{
    QMouseEvent event(type, QPointF(at), QPointF(control.mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &event);
}

inline void Press(QWidget& control, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(control, QEvent::MouseButtonPress, button, at, button);
}

inline void Release(QWidget& control, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(control, QEvent::MouseButtonRelease, button, at);
}

inline void DoubleClick(QWidget& control, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(control, QEvent::MouseButtonDblClick, button, at, button);
}

inline void Move(QWidget& control, QPoint at, Qt::MouseButtons held = Qt::LeftButton)
{
    SendMouse(control, QEvent::MouseMove, Qt::NoButton, at, held);
}

inline void Enter(QWidget& control, QPoint at)
{
    const QPointF local(at);
    QEnterEvent event(local, local, QPointF(control.mapToGlobal(at)));
    QCoreApplication::sendEvent(&control, &event);
}

inline void Leave(QWidget& control)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&control, &event);
}

// Counts the paint events a shown control receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& control) { control.installEventFilter(this); }
    int Count() const { return count_; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// Delivers pending update requests, so that repaints asked for have happened.
inline void FlushPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace quenda_test
