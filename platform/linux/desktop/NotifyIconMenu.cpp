/*
 * Decides when a right click on the icon is reported through rightClick_, by following the menu's
 * show and hide signals. ContextRequested marks a menu open at the pointer, and its hiding then
 * reports the click. A menu the host draws is reported as it opens, and with no menu the click is
 * reported at once.
 */
#include "platform/linux/desktop/NotifyIconMenu.h"

#include <QCursor>
#include <QMenu>

namespace platform {

NotifyIconMenu::NotifyIconMenu(std::function<void()> rightClick, std::function<bool(QMenu&)> exported)
    : rightClick_(std::move(rightClick)), exported_(std::move(exported))
{
}

NotifyIconMenu::~NotifyIconMenu()
{
    Disconnect();
}

void NotifyIconMenu::SetMenu(QMenu* menu)
{
    // Without this the former menu would go on reporting clicks.
    Disconnect();
    menu_ = menu;
    atPointer_ = false;
    if (!menu)
        return;
    shown_ = QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { MenuAboutToShow(); });
    hidden_ = QObject::connect(menu, &QMenu::aboutToHide, menu, [this] { MenuAboutToHide(); });
}

void NotifyIconMenu::Disconnect()
{
    QObject::disconnect(shown_);
    QObject::disconnect(hidden_);
}

void NotifyIconMenu::ContextRequested()
{
    if (!menu_) {
        rightClick_();
        return;
    }
    // An XEmbed area has popped the menu up already.
    if (menu_->isVisible()) {
        atPointer_ = true;
        return;
    }
    // popup() emits aboutToShow before it returns; the flag keeps MenuAboutToShow from reporting
    // this click too.
    poppingUp_ = true;
    menu_->popup(QCursor::pos());
    poppingUp_ = false;
    atPointer_ = menu_->isVisible();
    // The menu did not open, so no hide signal will follow to report the click.
    if (!atPointer_)
        rightClick_();
}

void NotifyIconMenu::MenuAboutToShow()
{
    if (!poppingUp_ && exported_(*menu_))
        rightClick_();
}

void NotifyIconMenu::MenuAboutToHide()
{
    if (!atPointer_)
        return;
    atPointer_ = false;
    rightClick_();
}

} // namespace platform
