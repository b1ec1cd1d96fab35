#pragma once
// The course of a right click on the notification icon when it has a menu,
// on both kinds of notification area. An XEmbed area pops the menu up at the
// pointer itself before it reports the click; a StatusNotifierItem host draws
// the exported menu and reports nothing but its opening, or sends the click
// and leaves the menu to the program, which then pops it up at the pointer.
// The right click is reported once a menu shown at the pointer has closed, or
// as a host opens the menu it draws.

#include <QMetaObject>
#include <QPointer>

#include <functional>

class QMenu;

namespace platform {

class NotifyIconMenu {
public:
    // exported: whether the menu is drawn by the host (Qt gives an exported
    // menu a platform menu of its own).
    NotifyIconMenu(std::function<void()> rightClick, std::function<bool(QMenu&)> exported);
    ~NotifyIconMenu();

    void SetMenu(QMenu* menu);
    // The area reported a right click.
    void ContextRequested();

private:
    void MenuAboutToShow();
    void MenuAboutToHide();
    void Disconnect();

    std::function<void()> rightClick_;
    std::function<bool(QMenu&)> exported_;
    QPointer<QMenu> menu_;
    QMetaObject::Connection shown_;
    QMetaObject::Connection hidden_;
    // The menu is open at the pointer: its closing ends the click.
    bool atPointer_ = false;
    bool poppingUp_ = false;
};

} // namespace platform
