#include "components/TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace {
constexpr int kMaxTipLength = 62;
}

TTrayIcon::TTrayIcon(QObject* owner) : QObject(owner) {}

TTrayIcon::~TTrayIcon()
{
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

void TTrayIcon::AddIcon()
{
    if (shellIcon_ || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    shellIcon_ = new QSystemTrayIcon(FIcon, this);
    shellIcon_->setContextMenu(FPopupMenu);
    shellIcon_->setToolTip(FToolTip);
    connect(shellIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && OnClick)
            OnClick(this);
    });
    shellIcon_->show();
}

void TTrayIcon::DeleteIcon()
{
    delete shellIcon_;
    shellIcon_ = nullptr;
}

void TTrayIcon::ModifyIcon()
{
    if (!shellIcon_)
        return;
    shellIcon_->setIcon(FIcon);
    shellIcon_->setToolTip(FToolTip);
}
