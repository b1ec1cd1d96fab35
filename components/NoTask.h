#pragma once
// TNoTask: keeps the owner window off the task bar and the pager, and puts it
// off again whenever the window is shown. The owner calls ApplyHideForm again
// where the window manager may have brought the button back (activation,
// dialogs).
//
// A desktop without a notification area offers no other way back to a hidden
// or minimised window: there the task-bar button stays until an area appears.

#include "platform/WindowShell.h"

#include <QObject>

class QWidget;

class TNoTask : public QObject {
    Q_OBJECT
public:
    TNoTask(QWidget* owner, platform::WindowShell& shell);

    bool HideForm() const { return FHideForm; }
    // Stores the value and applies it, an unchanged one too.
    void SetHideForm(bool Value);
    void ApplyHideForm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FOwner;
    platform::WindowShell& shell_;
    bool FHideForm = true;
};
