#include "components/TitleBar.h"

#include <QEvent>
#include <QWidget>

TTitlebar::TTitlebar(QWidget* owner, platform::WindowShell& shell) : QObject(owner), FOwner(owner), shell_(shell)
{
    if (FOwner)
        FOwner->installEventFilter(this);
}

void TTitlebar::SetVisible(bool Value)
{
    if (Value)
        ShowCaption();
    else
        HideCaption();
    FVisible = Value;
}

void TTitlebar::HideCaption()
{
    if (!FOwner || !(FOwner->windowFlags() & Qt::WindowTitleHint))
        return;
    // Not frameless: on X11 that also marks the window as one the window manager
    // should leave bare. The shell asks for the thin border instead.
    SetFlags((FOwner->windowFlags() & ~Qt::WindowTitleHint) | Qt::CustomizeWindowHint);
    shell_.SetTitleBar(*FOwner, false);
    FOwner->update();
}

void TTitlebar::ShowCaption()
{
    if (FVisible || !FOwner || (FOwner->windowFlags() & Qt::WindowTitleHint))
        return;
    SetFlags(FOwner->windowFlags() | Qt::WindowTitleHint);
    shell_.SetTitleBar(*FOwner, true);
    FOwner->update();
}

void TTitlebar::SetFlags(Qt::WindowFlags flags)
{
    // New flags hide a shown window.
    const bool shown = FOwner->isVisible();
    FOwner->setWindowFlags(flags);
    if (shown)
        FOwner->show();
}

bool TTitlebar::eventFilter(QObject* watched, QEvent* event)
{
    // The flags, not Visible: a change re-shows the window before Visible is stored.
    if (watched == FOwner && event->type() == QEvent::Show)
        shell_.SetTitleBar(*FOwner, FOwner->windowFlags().testFlag(Qt::WindowTitleHint));
    return QObject::eventFilter(watched, event);
}
