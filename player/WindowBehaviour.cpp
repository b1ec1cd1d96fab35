// The deck's own window behaviour: dragging its background, hiding it to the
// notification icon and back, hint balloons, the about box, and the bracket that
// every dialog of the player runs in.

#include "player/FAboutForm.h"
#include "player/test.h"

#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QToolTip>

void TForm1::FormMouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y)
{
    if (Button == Qt::RightButton || Dragging)
        return;
    Dragging = true;
    DragX = X;
    DragY = Y;
}

void TForm1::FormMouseMove(QObject*, Qt::KeyboardModifiers, int X, int Y)
{
    if (!Dragging)
        return;
    move(x() + (X - DragX), y() + (Y - DragY));
}

void TForm1::FormMouseUp(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int, int)
{
    if (Button == Qt::LeftButton)
        Dragging = false;
}

QPoint TForm1::ClientPoint(const QMouseEvent* event) const
{
    // From the pointer's screen position and where the deck now stands, not the
    // event's window coordinates: those still refer to the place before the
    // last move, which the window system may not have carried out yet.
    return mapFromGlobal(event->globalPosition()).toPoint();
}

void TForm1::mousePressEvent(QMouseEvent* event)
{
    // A control that lets a press through (a disabled button, a display panel)
    // still is no background: it never moves the deck.
    const QPoint at = ClientPoint(event);
    if (childAt(at))
        return;
    FormMouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TForm1::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = ClientPoint(event);
    FormMouseMove(this, event->modifiers(), at.x(), at.y());
}

void TForm1::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = ClientPoint(event);
    FormMouseUp(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TForm1::MinimizeButtonClick(QObject*)
{
    if (HideMenu->text() != QLatin1String("Show"))
        HideDeck();
    else
        RestoreDeck();
}

void TForm1::TrayIcon1Click(QObject* Sender)
{
    MinimizeButtonClick(Sender);
}

void TForm1::HideDeck()
{
    // A hidden deck comes back only through its icon; where the desktop has no
    // notification area it goes to its task-bar button instead.
    if (environment_.platform.Shell().NotificationAreaAvailable())
        hide();
    else
        showMinimized();
    HideMenu->setText(QStringLiteral("Show"));
}

void TForm1::RestoreDeck()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    HideMenu->setText(QStringLiteral("Hide"));
    raise();
    activateWindow();
}

void TForm1::NotificationAreaChanged(bool available)
{
    // A deck hidden in an area that went away would be out of reach.
    if (!available && !isVisible() && HideMenu->text() == QLatin1String("Show"))
        showMinimized();
    NoTask1->ApplyHideForm();
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        FormActivate(this);
    // Restored from its task-bar button, the deck is on screen again.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && isVisible())
        HideMenu->setText(QStringLiteral("Hide"));
}

void TForm1::BalloonMenuClick(QObject* Sender)
{
    if (Sender == BalloonMenu) {
        SetShowHints(!ShowHints());
        if (!ShowHints())
            QToolTip::hideText();
    }
    BalloonMenu->setChecked(ShowHints());
}

void TForm1::FormActivate(QObject*)
{
    NoTask1->ApplyHideForm();
}

void TForm1::EnableTrayMenu(bool Enabled)
{
    AboutMenu->setEnabled(Enabled);
    ExitMenu->setEnabled(Enabled);
    BalloonMenu->setEnabled(Enabled);
    HideMenu->setEnabled(Enabled);
}

void TForm1::CentreDialog(QWidget& dialog) const
{
    const QScreen* deckScreen = screen();
    if (!deckScreen)
        return;
    // The frame is the window manager's, known only once it is asked with the
    // dialog's own frame hints in place: the user sees the frame centred.
    DialogFrame1->Prepare(dialog);
    const QMargins frame = environment_.platform.Shell().FrameMargins(dialog);
    QRect place(QPoint(), dialog.size().grownBy(frame));
    place.moveCenter(deckScreen->availableGeometry().center());
    dialog.setGeometry(place.marginsRemoved(frame));
}

void TForm1::AboutMenuClick(QObject*)
{
    EnableTrayMenu(false);
    // However the box ends, the menu comes back: Exit must stay reachable.
    const auto enableMenu = qScopeGuard([this] { EnableTrayMenu(true); });
    {
        TAboutForm AboutForm(this);
        AboutForm.setWindowTitle(QStringLiteral("About Quenda CD Player"));
        CentreDialog(AboutForm);
        AboutForm.exec();
    }
    NoTask1->ApplyHideForm();
}
