#pragma once
// A simulated desktop shell: it records what the deck asks of the task bar, the
// title bar and the notification icon, and lets a test add or take away the
// notification area.

#include "platform/WindowShell.h"

#include <QStringList>

#include <map>
#include <set>

namespace platform::fake {

class FakeWindowShell;

class FakeNotifyIcon final : public NotifyIcon {
public:
    explicit FakeNotifyIcon(FakeWindowShell& shell);
    ~FakeNotifyIcon() override;

    bool Add(const QIcon& icon, const QString& tip) override;
    bool Modify(const QIcon& icon, const QString& tip) override;
    bool Delete() override;
    void SetMenu(QMenu* menu) override { menu_ = menu; }

    QMenu* Menu() const { return menu_; }

    // The user's clicks, as the host reports them.
    void Raise(Event event) const
    {
        if (OnEvent)
            OnEvent(event);
    }

private:
    FakeWindowShell& shell_;
    QMenu* menu_ = nullptr;
};

class FakeWindowShell final : public WindowShell {
public:
    std::unique_ptr<NotifyIcon> CreateNotifyIcon() override;
    bool NotificationAreaAvailable() const override { return notificationArea_; }
    void SetSkipTaskbar(QWidget& window, bool skip) override;
    void SetTitleBar(QWidget& window, bool visible) override;
    void SetDialogFrame(QWidget& window) override;
    QMargins FrameMargins(QWidget&) override { return frameMargins; }

    // A notification area appears (true) or goes away (false).
    void SetNotificationArea(bool available);
    // The icon last created and not yet destroyed.
    FakeNotifyIcon* Icon() const { return icon_; }
    // Whether a window is kept off the task bar; false for one never asked about.
    bool SkipsTaskbar(const QWidget& window) const;
    bool HasDialogFrame(const QWidget& window) const { return dialogFrames_.count(&window) > 0; }

    // The frame the window manager would put around every window.
    QMargins frameMargins;

    // Icon calls in order: "Add <tip>", "Modify <tip>", "Delete".
    QStringList iconCalls;
    // Window calls in order: "SkipTaskbar on|off", "TitleBar on|off", "DialogFrame".
    QStringList windowCalls;

private:
    friend class FakeNotifyIcon;
    bool notificationArea_ = true;
    FakeNotifyIcon* icon_ = nullptr;
    std::map<const QWidget*, bool> skipTaskbar_;
    std::set<const QWidget*> dialogFrames_;
};

} // namespace platform::fake
