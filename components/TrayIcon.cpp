/*
 * Holds the icon, tip text and active state, and hands them to the shell's notification icon. The
 * setters for icon and tip store their value first and then go through ModifyIcon, which leaves
 * the shell alone while the tray icon is inactive; AddIcon sends whatever has been stored by then.
 * In the other direction, shell events arrive through the callback set in the constructor and
 * leave as OnClick, OnDblClick or OnRightClick.
 */
#include "components/TrayIcon.h"

#include <QCursor>

namespace {
// The shell's tip field holds 63 characters; the icon has always kept 62.
constexpr int kMaxTipLength = 62;
} // namespace

TTrayIcon::TTrayIcon(QObject* owner, platform::WindowShell& shell)
    : QObject(owner), FShellIcon(shell.CreateNotifyIcon())
{
    FShellIcon->OnEvent = [this](platform::NotifyIcon::Event event) { ShellEvent(event); };
}

TTrayIcon::~TTrayIcon()
{
    if (FActive)
        DeleteIcon();
}

void TTrayIcon::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    FActive = Value;
    if (FActive)
        AddIcon();
    else
        DeleteIcon();
}

void TTrayIcon::SetToolTip(const QString& Value)
{
    FToolTip = Value.left(kMaxTipLength);
    ModifyIcon();
}

void TTrayIcon::SetIcon(const QIcon& Value)
{
    FIcon = Value;
    ModifyIcon();
}

bool TTrayIcon::AddIcon()
{
    // The queued call below reads FToolTip only when it runs, so a tip set in the meantime is sent
    // again rather than overwritten.
    const bool added = FShellIcon->Add(FIcon, FToolTip);
    // Some hosts show no tip given with the icon itself: an empty tip is set
    // again once the icon is there.
    if (FToolTip.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { SetToolTip(FToolTip); }, Qt::QueuedConnection);
    return added;
}

bool TTrayIcon::ModifyIcon()
{
    // Inactive counts as success: the stored values reach the shell with the next AddIcon.
    if (!FActive)
        return true;
    return FShellIcon->Modify(FIcon, FToolTip);
}

bool TTrayIcon::DeleteIcon()
{
    return FShellIcon->Delete();
}

void TTrayIcon::ShellEvent(platform::NotifyIcon::Event event)
{
    switch (event) {
    case platform::NotifyIcon::Event::Click:
        if (OnClick)
            OnClick(this);
        break;
    case platform::NotifyIcon::Event::DoubleClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case platform::NotifyIcon::Event::ContextMenu:
        RightClick();
        break;
    }
}

void TTrayIcon::SetPopupMenu(QMenu* Value)
{
    FPopupMenu = Value;
    FShellIcon->SetMenu(Value);
}

void TTrayIcon::RightClick()
{
    const QPoint at = QCursor::pos();
    if (OnRightClick)
        OnRightClick(this, Qt::RightButton, Qt::NoModifier, at.x(), at.y());
}
