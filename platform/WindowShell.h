#pragma once
// The desktop shell around the deck's window: the icon in the notification area,
// the title bar, and the task bar and pager.
//
// NotifyIcon (mandatory): one icon in the notification area.
// - Add shows it with its picture and tip, Modify changes both while shown,
//   Delete removes it; each answers whether the shell took the request. Add is
//   accepted even while the desktop has no notification area: the icon then
//   appears as soon as one does.
// - OnEvent reports the user's clicks, in the order the user made them: a left
//   click gives Click; a left double-click gives Click, DoubleClick, Click; a
//   right click gives ContextMenu; pointer moves and other buttons give nothing.
//   XEmbed hosts report a click as its button goes down. StatusNotifierItem
//   hosts never report a double-click: there it gives two Clicks.
// - SetMenu gives the icon the menu the notification area offers on a right
//   click (nullptr for none; the caller keeps it). An XEmbed area shows it at
//   the pointer; a StatusNotifierItem host draws it itself from the menu the
//   icon exports over D-Bus (DBusMenu), with its items, captions, check marks,
//   submenus and enabled states, following their changes, and the menu's
//   aboutToShow comes from the host's opening it. Nothing waits for the menu:
//   a chosen item's action is triggered from the event loop, never inside the
//   host's call. With a menu, ContextMenu comes once the menu shown at the
//   pointer has closed, or as soon as a host opens the menu it draws (not
//   every host says when it closes it).
//
// WindowShell (mandatory):
// - NotificationAreaAvailable: whether a notification area exists now.
//   OnNotificationAreaChanged is called with the new answer when one appears or
//   goes away (noticed within a few seconds).
// - SetSkipTaskbar keeps a top-level window off the task bar and the pager, or
//   puts it back. Called before the window is first mapped it holds from the
//   start; called on a shown window it asks the window manager to change it.
//   A window that has no native window yet is left alone.
// - SetTitleBar asks the window manager for a full frame with a title bar, or
//   for a thin border without one. The window's own flags say the same to the
//   toolkit; this call makes window managers that would otherwise draw nothing
//   keep the thin border. Like SetSkipTaskbar it needs the native window.
// Both window calls are cheap enough to repeat at every show and activation.
//
// Threads: UI thread only; every callback comes from the event loop.

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace platform {

class NotifyIcon {
public:
    enum class Event { Click, DoubleClick, ContextMenu };

    virtual ~NotifyIcon() = default;

    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    virtual bool Modify(const QIcon& icon, const QString& tip) = 0;
    virtual bool Delete() = 0;
    virtual void SetMenu(QMenu* menu) = 0;

    std::function<void(Event)> OnEvent;
};

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // A new icon, not shown yet; the shell outlives it.
    virtual std::unique_ptr<NotifyIcon> CreateNotifyIcon() = 0;
    virtual bool NotificationAreaAvailable() const = 0;
    virtual void SetSkipTaskbar(QWidget& window, bool skip) = 0;
    virtual void SetTitleBar(QWidget& window, bool visible) = 0;

    std::function<void(bool available)> OnNotificationAreaChanged;
};

} // namespace platform
