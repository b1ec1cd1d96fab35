#pragma once
// Event types of the deck's controls: plain callables that the owning window
// assigns, raised with the control as sender.

#include <QObject>
#include <functional>

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent =
    std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
