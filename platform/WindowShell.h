#pragma once
// The desktop shell around the deck's window: the icon in the notification area,
// the title bar, the task bar and pager, and the frames of its dialogs.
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
// - SetDialogFrame asks the window manager to frame a dialog as one: a title
//   bar and a border, with moving as all its frame offers (no system menu, no
//   minimise, maximise or close: the Motif functions and decorations). Like
//   SetSkipTaskbar it needs the native window and, called before the first
//   mapping, holds from the start.
// These window calls are cheap enough to repeat at every show and activation.
// - FrameMargins: the frame the window manager puts around a top-level window,
//   as it is, or as it will be once the window is shown: for a window not
//   mapped yet the window manager is asked beforehand and its answer waited
//   for, at most a fifth of a second. No margins where the window manager
//   gives none or the window has no native window.
//
// Threads: UI thread only; every callback comes from the event loop.

#include <QIcon>
#include <QMargins>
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
    virtual void SetDialogFrame(QWidget& window) = 0;
    virtual QMargins FrameMargins(QWidget& window) = 0;

    std::function<void(bool available)> OnNotificationAreaChanged;
};

} // namespace platform
