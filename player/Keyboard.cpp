#include "player/Keyboard.h"

#include "player/test.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolTip>

namespace {

constexpr int kFirstRepeat = 400;
constexpr int kNextRepeat = 100;

} // namespace

TDeckKeyboard::TDeckKeyboard(TForm1& deck) : QObject(&deck), deck_(deck)
{
    RepeatTimer = new QTimer(this);
    connect(RepeatTimer, &QTimer::timeout, this, &TDeckKeyboard::RepeatTimerTimer);
    deck_.setFocusPolicy(Qt::StrongFocus);
    // The deck, not its first button, has the focus when it becomes active: the
    // first Tab then reaches the first button.
    deck_.setFocus(Qt::OtherFocusReason);
    deck_.installEventFilter(this);
    for (QWidget* control : deck_.findChildren<QWidget*>()) {
        if (!KeyOf(control).isEmpty())
            control->installEventFilter(this);
    }
}

QString TDeckKeyboard::KeyOf(const QWidget* control) const
{
    if (control == deck_.PlayButton)
        return QStringLiteral("Space");
    if (control == deck_.SkipBackButton)
        return QStringLiteral("Left");
    if (control == deck_.SkipNextButton)
        return QStringLiteral("Right");
    if (control == deck_.PrevButton)
        return QStringLiteral("Page Up");
    if (control == deck_.NextButton)
        return QStringLiteral("Page Down");
    if (control == deck_.StopButton)
        return QStringLiteral("E");
    if (control == deck_.RepeatButton)
        return QStringLiteral("R");
    if (control == deck_.RandomButton)
        return QStringLiteral("Z");
    for (int k = 0; k < 10; ++k) {
        if (control == deck_.TrackButtons[k])
            return QString::number(k);
    }
    return {};
}

bool TDeckKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &deck_) {
        if (event->type() == QEvent::ToolTip)
            return ShowHint(static_cast<QWidget*>(watched), static_cast<QHelpEvent*>(event)->globalPos());
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        return KeyPress(*static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return KeyRelease(*static_cast<QKeyEvent*>(event));
    // A key released elsewhere never reaches the deck: the press ends here.
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
    case QEvent::Hide:
        ReleaseSkip();
        return false;
    default:
        return false;
    }
}

bool TDeckKeyboard::ShowHint(QWidget* control, const QPoint& where)
{
    // The control's hint stays its own; the balloon adds the key.
    if (control->toolTip().isEmpty())
        return false;
    QToolTip::showText(where, control->toolTip() + QStringLiteral(" (") + KeyOf(control) + QLatin1Char(')'), control);
    return true;
}

bool TDeckKeyboard::KeyPress(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Held keys repeat at the pace of the system; the deck keeps its own.
    if (key.isAutoRepeat())
        return key.key() == heldKey_;
    switch (key.key()) {
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
        Click(deck_.PlayButton);
        return true;
    case Qt::Key_MediaPlay:
        PlayOnly(false);
        return true;
    case Qt::Key_MediaPause:
        PlayOnly(true);
        return true;
    case Qt::Key_MediaStop:
        StopOnly();
        return true;
    case Qt::Key_Left:
        PressSkip(deck_.SkipBackButton, key.key());
        return true;
    case Qt::Key_Right:
        PressSkip(deck_.SkipNextButton, key.key());
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_MediaPrevious:
        Click(deck_.PrevButton);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_MediaNext:
        Click(deck_.NextButton);
        return true;
    case Qt::Key_E:
        EjectOrLoad();
        return true;
    case Qt::Key_R:
        Click(deck_.RepeatButton);
        return true;
    case Qt::Key_Z:
        Click(deck_.RandomButton);
        return true;
    default:
        break;
    }
    if (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9) {
        Click(deck_.TrackButtons[key.key() - Qt::Key_0]);
        return true;
    }
    return false;
}

bool TDeckKeyboard::KeyRelease(const QKeyEvent& key)
{
    if (key.key() != heldKey_ || key.isAutoRepeat())
        return false;
    ReleaseSkip();
    return true;
}

void TDeckKeyboard::Click(QWidget* control)
{
    // A hidden track button has no track behind it, as a hidden button cannot be clicked.
    auto* button = static_cast<TMMXButton*>(control);
    if (button->isHidden() || !button->isEnabled() || !button->OnClick)
        return;
    button->OnClick(button);
}

void TDeckKeyboard::PlayOnly(bool pause)
{
    // Face 2 is the Playing looks, where the play button pauses.
    if ((deck_.PlayButton->Face() == 2) == pause)
        Click(deck_.PlayButton);
}

void TDeckKeyboard::StopOnly()
{
    if (deck_.StopButton->Face() == 1)
        Click(deck_.StopButton);
}

void TDeckKeyboard::EjectOrLoad()
{
    // On face 1 the button stops; once stopped it shows the eject face.
    StopOnly();
    Click(deck_.StopButton);
}

void TDeckKeyboard::PressSkip(TMMXRepeatButton* button, int key)
{
    if (heldSkip_ || button->isHidden() || !button->isEnabled())
        return;
    heldSkip_ = button;
    heldKey_ = key;
    if (button->OnMouseDown)
        button->OnMouseDown(button, Qt::LeftButton, Qt::NoModifier, 0, 0);
    RepeatTimer->start(kFirstRepeat);
}

void TDeckKeyboard::RepeatTimerTimer()
{
    RepeatTimer->setInterval(kNextRepeat);
    if (heldSkip_ && heldSkip_->OnClick)
        heldSkip_->OnClick(heldSkip_);
}

void TDeckKeyboard::ReleaseSkip()
{
    if (!heldSkip_)
        return;
    TMMXRepeatButton* button = heldSkip_;
    heldSkip_ = nullptr;
    heldKey_ = 0;
    RepeatTimer->stop();
    // As a release over the button: the release handler, then the click of the release.
    if (button->OnMouseUp)
        button->OnMouseUp(button, Qt::LeftButton, Qt::NoModifier, 0, 0);
    if (button->OnClick)
        button->OnClick(button);
}
