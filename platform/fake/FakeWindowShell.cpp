/*
 * Stands in for the desktop shell by writing icon and window requests to two text logs and keeping
 * the per-window state that tests query. An icon registers itself with its shell when built and
 * withdraws when destroyed, so the shell must outlive its icons.
 */
#include "platform/fake/FakeWindowShell.h"

namespace platform::fake {

FakeNotifyIcon::FakeNotifyIcon(FakeWindowShell& shell) : shell_(shell)
{
    shell_.icon_ = this;
}

FakeNotifyIcon::~FakeNotifyIcon()
{
    // If a second icon was created before the first is destroyed, icon_ already points to the
    // second and must stay.
    if (shell_.icon_ == this)
        shell_.icon_ = nullptr;
}

bool FakeNotifyIcon::Add(const QIcon&, const QString& tip)
{
    shell_.iconCalls << QStringLiteral("Add ") + tip;
    return true;
}

bool FakeNotifyIcon::Modify(const QIcon&, const QString& tip)
{
    shell_.iconCalls << QStringLiteral("Modify ") + tip;
    return true;
}

bool FakeNotifyIcon::Delete()
{
    shell_.iconCalls << QStringLiteral("Delete");
    return true;
}

std::unique_ptr<NotifyIcon> FakeWindowShell::CreateNotifyIcon()
{
    return std::make_unique<FakeNotifyIcon>(*this);
}

void FakeWindowShell::SetSkipTaskbar(QWidget& window, bool skip)
{
    skipTaskbar_[&window] = skip;
    windowCalls << (skip ? QStringLiteral("SkipTaskbar on") : QStringLiteral("SkipTaskbar off"));
}

void FakeWindowShell::SetTitleBar(QWidget&, bool visible)
{
    windowCalls << (visible ? QStringLiteral("TitleBar on") : QStringLiteral("TitleBar off"));
}

void FakeWindowShell::SetDialogFrame(QWidget& window)
{
    dialogFrames_.insert(&window);
    windowCalls << QStringLiteral("DialogFrame");
}

void FakeWindowShell::SetNotificationArea(bool available)
{
    // Stored before the callback runs, so a handler that asks NotificationAreaAvailable gets the
    // new value.
    notificationArea_ = available;
    if (OnNotificationAreaChanged)
        OnNotificationAreaChanged(available);
}

bool FakeWindowShell::SkipsTaskbar(const QWidget& window) const
{
    // A lookup with find adds no entry for a window that was never set.
    const auto found = skipTaskbar_.find(&window);
    return found != skipTaskbar_.end() && found->second;
}

} // namespace platform::fake
