#include "components/NoTask.h"

#include <QEvent>
#include <QWidget>

TNoTask::TNoTask(QWidget* owner, platform::WindowShell& shell) : QObject(owner), FOwner(owner), shell_(shell)
{
    // The show event comes before the window is mapped, so the state holds from the first frame.
    if (FOwner)
        FOwner->installEventFilter(this);
    ApplyHideForm();
}

void TNoTask::SetHideForm(bool Value)
{
    FHideForm = Value;
    ApplyHideForm();
}

void TNoTask::ApplyHideForm()
{
    if (FOwner)
        shell_.SetSkipTaskbar(*FOwner, FHideForm && shell_.NotificationAreaAvailable());
}

bool TNoTask::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FOwner && event->type() == QEvent::Show)
        ApplyHideForm();
    return QObject::eventFilter(watched, event);
}
