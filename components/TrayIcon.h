#pragma once
// TTrayIcon: the deck's icon in the notification area, with a tip text and a
// popup menu. Where the desktop has no notification area the icon is simply not
// shown; its state (active, tip) is still kept.

#include "components/Events.h"

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* owner);
    ~TTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    // At most 62 characters are kept; every assignment updates the shown tip.
    QString ToolTip() const { return FToolTip; }
    void SetToolTip(const QString& Value);
    void SetIcon(const QIcon& Value);
    void SetPopupMenu(QMenu* Value) { FPopupMenu = Value; }

    TNotifyEvent OnClick;

private:
    void AddIcon();
    void DeleteIcon();
    void ModifyIcon();

    bool FActive = false;
    QString FToolTip;
    QIcon FIcon;
    QMenu* FPopupMenu = nullptr;
    QSystemTrayIcon* shellIcon_ = nullptr;
};
