#include "components/DialogFrame.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool IsDialog(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow() && widget->windowType() == Qt::Dialog;
}

} // namespace

TDialogFrame::TDialogFrame(QWidget* owner, platform::WindowShell& shell) : QObject(owner), FOwner(owner), shell_(shell)
{
    qApp->installEventFilter(this);
    // Asking a dialog with a parent for its window id would otherwise turn every child of
    // the parent into a native window of its own: the owner's drawing straight onto its
    // window would then lie beneath them, and each would repaint on its own.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

void TDialogFrame::Prepare(QWidget& dialog)
{
    dialog.winId();
    QWindow* window = dialog.windowHandle();
    if (window && !window->transientParent() && FOwner && &dialog != FOwner) {
        // A box raised while another dialog is open belongs over that dialog.
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* owner = modal && modal != &dialog ? modal : FOwner;
        owner->winId();
        window->setTransientParent(owner->windowHandle());
    }
    shell_.SetSkipTaskbar(dialog, true);
    shell_.SetDialogFrame(dialog);
}

bool TDialogFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is mapped, so all of it holds from the first frame.
    if (event->type() == QEvent::Show && IsDialog(watched))
        Prepare(*static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}
