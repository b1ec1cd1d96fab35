#include "player/desktop/Accessibility.h"

#include "player/Keyboard.h"
#include "player/test.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <functional>

namespace {

const TForm1* DeckOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* deck = qobject_cast<const TForm1*>(w))
            return deck;
    }
    return nullptr;
}

int DigitValue(const TDigit* digit)
{
    // A blank digit (a value from 10 on) reads as 0.
    return digit->Value() < 10 ? digit->Value() : 0;
}

// What a button does, for a button without a hint of its own.
QString ActionName(const TForm1& deck, const TMMXButton* button)
{
    if (button == deck.PlayButton)
        return deck.PlayButton->Face() == 2 ? QStringLiteral("Pause") : QStringLiteral("Play");
    if (button == deck.StopButton) {
        switch (deck.StopButton->Face()) {
        case 1: return QStringLiteral("Stop");
        case 2: return QStringLiteral("Eject");
        default: return QStringLiteral("Insert Disc");
        }
    }
    if (button == deck.RepeatButton)
        return deck.RepeatButton->Face() == 1 ? QStringLiteral("Repeat mode") : QStringLiteral("Non repeat mode");
    if (button == deck.RandomButton)
        return deck.RandomButton->Face() == 1 ? QStringLiteral("Disc Order") : QStringLiteral("Random Order");
    if (button == deck.SetNameButton)
        return QStringLiteral("Disc Names");
    return QStringLiteral("Button");
}

class GlyphButtonAccessible : public QAccessibleWidget {
public:
    explicit GlyphButtonAccessible(TMMXButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const TForm1* deck = DeckOf(Button());
        if (!Button()->toolTip().isEmpty() || !deck)
            return Button()->toolTip();
        return ActionName(*deck, Button());
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override
    {
        TMMXButton* button = Button();
        if (actionName != pressAction() || !button->isEnabled() || button->isHidden())
            return;
        // A skip button's press and release make its step and resume a playing disc.
        if (button->OnMouseDown && button->OnMouseUp) {
            button->OnMouseDown(button, Qt::LeftButton, Qt::NoModifier, 0, 0);
            button->OnMouseUp(button, Qt::LeftButton, Qt::NoModifier, 0, 0);
            return;
        }
        if (button->OnClick)
            button->OnClick(button);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        const TForm1* deck = DeckOf(Button());
        const auto* keyboard = deck ? deck->findChild<TDeckKeyboard*>() : nullptr;
        const QString key = keyboard ? keyboard->KeyOf(Button()) : QString();
        if (actionName != pressAction() || key.isEmpty())
            return {};
        return {key};
    }

private:
    TMMXButton* Button() const { return static_cast<TMMXButton*>(widget()); }
};

// A control read as one text; its parts (the digits) are not separate objects.
class DeckTextAccessible : public QAccessibleWidget {
public:
    DeckTextAccessible(QWidget* widget, std::function<QString()> name)
        : QAccessibleWidget(widget, QAccessible::StaticText), name_(std::move(name))
    {
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? name_() : QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    std::function<QString()> name_;
};

class VolumebarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumebarAccessible(TVolumebar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? Bar()->toolTip() : QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Bar()->Volume(); }
    // As a click that leaves the bar at the level: the deck sets the device.
    void setCurrentValue(const QVariant& value) override
    {
        const int level = value.toInt();
        if (level < 0 || level > 8 || !Bar()->isEnabled())
            return;
        Bar()->SetVolume(level);
        if (Bar()->OnClick)
            Bar()->OnClick(Bar());
    }
    QVariant maximumValue() const override { return 8; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    TVolumebar* Bar() const { return static_cast<TVolumebar*>(widget()); }
};

QAccessibleInterface* DeckControlFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    const TForm1* deck = widget ? DeckOf(widget->parentWidget()) : nullptr;
    if (!deck)
        return nullptr;
    if (auto* button = dynamic_cast<TMMXButton*>(widget))
        return new GlyphButtonAccessible(button);
    if (auto* bar = dynamic_cast<TVolumebar*>(widget))
        return new VolumebarAccessible(bar);
    if (widget == deck->Panel1)
        return new DeckTextAccessible(widget, [deck] { return ReadoutText(*deck); });
    if (widget == deck->TextBox)
        return new DeckTextAccessible(widget, [deck] { return deck->TextLineText(); });
    if (widget == deck->GlyphBox1 || widget == deck->Glyphbox2)
        return new DeckTextAccessible(widget, [] { return QStringLiteral("Visualiser"); });
    return nullptr;
}

void Announce(QAccessibleEvent&& event)
{
    QAccessible::updateAccessibility(&event);
}

// Turns the changes Qt tells a control of into accessibility events.
class Announcer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTipChange: AnnounceNameChange(watched); break;
        case QEvent::EnabledChange: {
            QAccessible::State changed;
            changed.disabled = true;
            Announce(QAccessibleStateChangeEvent(watched, changed));
            break;
        }
        case QEvent::Show: Announce(QAccessibleEvent(watched, QAccessible::ObjectShow)); break;
        case QEvent::Hide: Announce(QAccessibleEvent(watched, QAccessible::ObjectHide)); break;
        default: break;
        }
        return false;
    }
};

} // namespace

QString ReadoutText(const TForm1& deck)
{
    const int track = DigitValue(deck.HTrack) * 10 + DigitValue(deck.LTrack);
    const int minutes = DigitValue(deck.HMin) * 10 + DigitValue(deck.LMin);
    const int seconds = DigitValue(deck.HSec) * 10 + DigitValue(deck.LSec);
    return QStringLiteral("Track %1, %2 %3 %4")
        .arg(track)
        .arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"))
        .arg(seconds);
}

void AnnounceNameChange(QObject* control)
{
    Announce(QAccessibleEvent(control, QAccessible::NameChanged));
}

void InstallDeckAccessibility(TForm1& deck)
{
    static const bool installed = [] {
        QAccessible::installFactory(DeckControlFactory);
        return true;
    }();
    Q_UNUSED(installed);
    auto* announcer = new Announcer(&deck);
    // The glyph buttons carry no meta-object of their own, so findChildren cannot
    // pick them out: every child widget is asked.
    for (QWidget* child : deck.findChildren<QWidget*>()) {
        auto* button = dynamic_cast<TMMXButton*>(child);
        if (!button)
            continue;
        button->installEventFilter(announcer);
        if (auto* faced = dynamic_cast<TMMXFacedButton*>(button)) {
            // A button without a hint is named by its face.
            TNotifyEvent previous = faced->OnChangeFace;
            faced->OnChangeFace = [previous](QObject* sender) {
                if (previous)
                    previous(sender);
                AnnounceNameChange(sender);
            };
        }
    }
    deck.Volumebar->installEventFilter(announcer);
}
