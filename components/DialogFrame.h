#pragma once
// TDialogFrame: makes every dialog of the program, as it is shown, one of the
// owner window's own: owned by it (transient for it, or for the dialog open over
// it) unless something else owns it already, kept off the task bar and the
// pager, and framed by the window manager as a dialog: a title bar and a border,
// without system menu, minimise, maximise or close. Message boxes and the colour
// chooser are dialogs too, whoever creates them.

#include "platform/WindowShell.h"

#include <QObject>

class QWidget;

class TDialogFrame : public QObject {
    Q_OBJECT
public:
    TDialogFrame(QWidget* owner, platform::WindowShell& shell);

    // Gives a dialog all of that now, ahead of its showing: the window manager's
    // frame around it can then be known before it appears.
    void Prepare(QWidget& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FOwner;
    platform::WindowShell& shell_;
};
