#pragma once
// Acting inside a modal dialog: the handler that opens it runs its own event
// loop, so the test's steps are queued to run once the dialog is up.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Runs `act` on the next modal dialog of type Dialog. A dialog that `act` leaves
// open is closed (without its own Cancel) and the test fails.
template <typename Dialog>
void WhenModal(std::function<void(Dialog&)> act)
{
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the expected kind is open";
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->QDialog::done(0);
            return;
        }
        act(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->QDialog::done(0);
        }
    });
}
