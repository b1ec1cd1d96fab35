#pragma once
// TTrayIcon: the deck's icon in the notification area, with a tip text, click
// events and a popup menu, over the shell's NotifyIcon.

#include "components/Events.h"
#include "platform/WindowShell.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    TTrayIcon(QObject* owner, platform::WindowShell& shell);
    ~TTrayIcon() override;

    // Shows (true) or removes (false) the icon; the stored value again changes nothing.
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    // At most 62 characters are kept; every assignment updates the shown tip,
    // an unchanged one too.
    QString ToolTip() const { return FToolTip; }
    void SetToolTip(const QString& Value);
    const QIcon& Icon() const { return FIcon; }
    void SetIcon(const QIcon& Value);
    // Not owned; the menu of a right click, which the notification area shows
    // as its own: at the pointer, or drawn by a host the icon exports it to.
    // Nothing waits for it to close.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* Value);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // After a right click, once the popup menu (if any) has closed (as a host
    // that draws the menu itself opens it); with the pointer's screen position.
    TMouseEvent OnRightClick;

private:
    bool AddIcon();
    bool ModifyIcon();
    bool DeleteIcon();
    void ShellEvent(platform::NotifyIcon::Event event);
    void RightClick();

    std::unique_ptr<platform::NotifyIcon> FShellIcon;
    QIcon FIcon;
    QString FToolTip;
    bool FActive = false;
    QMenu* FPopupMenu = nullptr;
};
