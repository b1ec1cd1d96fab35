#pragma once
// The window shell of an X11 desktop (also XWayland): the notification icon
// through QSystemTrayIcon, the task bar, pager and frames through the window's
// EWMH and Motif properties set over xcb. On any other windowing platform the
// window calls do nothing and the icon is what Qt offers there.

#include "platform/WindowShell.h"

#include <QTimer>

#include <vector>

namespace platform {

class QtNotifyIcon;

class XcbWindowShell final : public WindowShell {
public:
    XcbWindowShell();
    ~XcbWindowShell() override;

    std::unique_ptr<NotifyIcon> CreateNotifyIcon() override;
    bool NotificationAreaAvailable() const override;
    void SetSkipTaskbar(QWidget& window, bool skip) override;
    void SetTitleBar(QWidget& window, bool visible) override;
    void SetDialogFrame(QWidget& window) override;
    QMargins FrameMargins(QWidget& window) override;

private:
    friend class QtNotifyIcon;
    void PollNotificationArea();

    // Qt tells no one when a tray host comes or goes: it is looked at now and then.
    QTimer poll_;
    bool notificationArea_ = false;
    // Icons made here and still alive: a new notification area must be told of them.
    std::vector<QtNotifyIcon*> icons_;
};

} // namespace platform
