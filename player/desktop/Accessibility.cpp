/*
 * Gives screen readers an accessible object for the deck's own controls and tells them when those
 * controls change. Qt asks PlayerControlFactory for an interface; it picks an adapter by the
 * control's type or its place on the deck and returns null for the rest, leaving them to Qt. The
 * adapters hold no copy of the deck's state: names, values and child lists are worked out from the
 * widgets at each query. The other way, an event filter and the deck's Changed signal send events
 * that make a reader ask again. The deck's controls must exist before InstallDeckAccessibility
 * runs, as it looks them up once.
 */
#include "player/desktop/Accessibility.h"

#include "player/FConfigurationForm.h"
#include "player/Keyboard.h"
#include "player/test.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <functional>

namespace {

// The search starts at the widget itself, so a deck is its own answer. It follows parentWidget()
// across window borders, so a control in a dialog whose parent is the deck finds that deck too.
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
    // Play and stop are named by what a press will do now, so the name changes with the face.
    if (button == deck.PlayButton)
        return deck.PlayButton->Face() == 2 ? QStringLiteral("Pause") : QStringLiteral("Play");
    if (button == deck.StopButton) {
        switch (deck.StopButton->Face()) {
        case 1:
            return QStringLiteral("Stop");
        case 2:
            return QStringLiteral("Eject");
        default:
            return QStringLiteral("Insert Disc");
        }
    }
    // The two mode buttons are named by the mode in force, not by the effect of a press. Face 1
    // means repeat on here and disc order below, the same reading as TMpris::LoopStatus and
    // TMpris::Shuffle.
    if (button == deck.RepeatButton)
        return deck.RepeatButton->Face() == 1 ? QStringLiteral("Repeat mode") : QStringLiteral("Non repeat mode");
    if (button == deck.RandomButton)
        return deck.RandomButton->Face() == 1 ? QStringLiteral("Disc Order") : QStringLiteral("Random Order");
    if (button == deck.SetNameButton)
        return QStringLiteral("Disc Names");
    // Keeps a button that has neither a hint nor a case above from being read with an empty name.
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
        // A hint wins over the face. Without a deck the empty hint is returned, because ActionName
        // needs the deck's buttons to compare with.
        if (!Button()->toolTip().isEmpty() || !deck)
            return Button()->toolTip();
        return ActionName(*deck, Button());
    }

    // Replaces the base class's list, so pressing is the one action offered; doAction ignores
    // other names.
    QStringList actionNames() const override { return {pressAction()}; }

    // The press runs after the action has returned: a click that opens a modal
    // dialog would otherwise hold the assistive tool's call until the dialog closes.
    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction() || !Pressable(Button()))
            return;
        QMetaObject::invokeMethod(
            Button(),
            [button = QPointer<TMMXButton>(Button())] {
                // The button may have been deleted, disabled or hidden between the request and
                // this queued call, so both conditions are tested again here.
                if (button && Pressable(button))
                    Press(button);
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        // The keyboard is looked up at each query, so one created after this object is still
        // found. A missing deck, a missing keyboard or a button without a key leads to an empty
        // list.
        const TForm1* deck = DeckOf(Button());
        const auto* keyboard = deck ? deck->findChild<TDeckKeyboard*>() : nullptr;
        const QString key = keyboard ? keyboard->KeyOf(Button()) : QString();
        if (actionName != pressAction() || key.isEmpty())
            return {};
        return {key};
    }

private:
    TMMXButton* Button() const { return static_cast<TMMXButton*>(widget()); }

    // isHidden() is true for a button hidden by itself, not for one whose window is merely out of
    // sight, so a button on a hidden deck can still be pressed.
    static bool Pressable(const TMMXButton* button) { return button->isEnabled() && !button->isHidden(); }

    static void Press(TMMXButton* button)
    {
        // A skip button's press and release make its step and resume a playing disc.
        if (button->OnMouseDown && button->OnMouseUp) {
            button->OnMouseDown(button, Qt::LeftButton, Qt::NoModifier, 0, 0);
            button->OnMouseUp(button, Qt::LeftButton, Qt::NoModifier, 0, 0);
            // Leaves before OnClick, so that one action never makes two presses on a button that
            // has all three handlers.
            return;
        }
        if (button->OnClick)
            button->OnClick(button);
    }
};

// A control read as one text; its parts (the digits) are not separate objects.
class DeckTextAccessible : public QAccessibleWidget {
public:
    // The function is kept and called at each query of the name, so what it captures must live as
    // long as this object. The factory's lambdas capture the deck, which is an ancestor of the
    // widget.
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

// A control whose listed children leave out some of its child widgets: those
// that draw nothing a reader needs (the hidden font strip, the pane under the
// visualiser's upper pane, which names the visualiser once).
class ContainerAccessible : public QAccessibleWidget {
public:
    // The left-out widgets are only compared by address, never used, so the list may hold a
    // pointer to a widget that is already gone.
    ContainerAccessible(QWidget* widget, QAccessible::Role role, QList<const QWidget*> leftOut)
        : QAccessibleWidget(widget, role), leftOut_(std::move(leftOut))
    {
    }

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = Children();
        // The list is built anew at each call, so an index a reader got earlier may now lie past
        // its end.
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // An interface may stand for no object or for one that is not a widget; the cast below
        // needs a widget. A widget that is left out or belongs elsewhere gives -1 from indexOf.
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(Children().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> Children() const
    {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // Dialogs owned by the widget are among its children too, but they are windows of
            // their own and not parts of its surface.
            if (child && !child->isWindow() && !leftOut_.contains(child))
                children << child;
        }
        return children;
    }

    QList<const QWidget*> leftOut_;
};

// Makes the bar a slider whose level can be read and set. The limits reported below and the range
// tested in setCurrentValue must stay the same, 0 to 8.
class VolumebarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumebarAccessible(TVolumebar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Qt finds the value interface only through this call. The cast is needed because the
        // pointer travels as void* and the second base class lies at another address than the
        // object itself.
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
        // A level out of range is ignored, not clamped: 9 leaves the bar as it was.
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

// A colour panel of the colour dialog: named by its label, its colour as its value.
// The value also stands as the description, which AT-SPI readers show.
class ColourPanelAccessible : public QAccessibleWidget {
public:
    explicit ColourPanelAccessible(TColorPanel* panel) : QAccessibleWidget(panel, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value || t == QAccessible::Description)
            return ColourText(widget()->palette().color(QPalette::Window));
        return QAccessibleWidget::text(t);
    }
};

// Chooses by qobject_cast and ignores the class name Qt passes. Colour panels and the deck come
// first, as they need no deck above them. An object that is not a widget, or has no deck above it,
// gets null. The object returned passes to Qt, which keeps and deletes it.
QAccessibleInterface* PlayerControlFactory(const QString&, QObject* object)
{
    if (auto* panel = qobject_cast<TColorPanel*>(object))
        return new ColourPanelAccessible(panel);
    if (auto* deck = qobject_cast<TForm1*>(object))
        return new ContainerAccessible(deck, QAccessible::Window, {deck->Image1});
    auto* widget = qobject_cast<QWidget*>(object);
    const TForm1* deck = widget ? DeckOf(widget->parentWidget()) : nullptr;
    if (!deck)
        return nullptr;
    if (auto* button = qobject_cast<TMMXButton*>(widget))
        return new GlyphButtonAccessible(button);
    if (auto* bar = qobject_cast<TVolumebar*>(widget))
        return new VolumebarAccessible(bar);
    // From here on the controls are known by their address, so the deck's members must point at
    // them when Qt asks.
    if (widget == deck->Panel3)
        return new ContainerAccessible(widget, QAccessible::Pane, {deck->GlyphBox1});
    if (widget == deck->Panel1)
        return new DeckTextAccessible(widget, [deck] { return ReadoutText(*deck); });
    if (widget == deck->TextBox)
        return new DeckTextAccessible(widget, [deck] { return deck->TextLineText(); });
    if (widget == deck->Glyphbox2)
        return new DeckTextAccessible(widget, [] { return QStringLiteral("Visualiser"); });
    return nullptr;
}

// Taking a reference lets callers pass a temporary of a derived event class without losing its
// extra data, while Qt wants a pointer.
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
        case QEvent::ToolTipChange:
            AnnounceNameChange(watched);
            break;
        case QEvent::EnabledChange: {
            // The state in this event marks which flags changed, not their new values, so disabled
            // is set both when a control is enabled and when it is disabled.
            QAccessible::State changed;
            changed.disabled = true;
            Announce(QAccessibleStateChangeEvent(watched, changed));
            break;
        }
        case QEvent::Show:
            Announce(QAccessibleEvent(watched, QAccessible::ObjectShow));
            break;
        case QEvent::Hide:
            Announce(QAccessibleEvent(watched, QAccessible::ObjectHide));
            break;
        default:
            break;
        }
        // The filter only listens; returning true would keep the event from the control.
        return false;
    }
};

} // namespace

QString ReadoutText(const TForm1& deck)
{
    // A blank tens digit counts as 0: blank and 7 give 0 * 10 + 7, read as "Track 7".
    const int track = DigitValue(deck.HTrack) * 10 + DigitValue(deck.LTrack);
    const int minutes = DigitValue(deck.HMin) * 10 + DigitValue(deck.LMin);
    const int seconds = DigitValue(deck.HSec) * 10 + DigitValue(deck.LSec);
    return QStringLiteral("Track %1, %2 %3 %4 %5")
        .arg(track)
        .arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"))
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

void AnnounceNameChange(QObject* control)
{
    Announce(QAccessibleEvent(control, QAccessible::NameChanged));
}

void AnnounceValueChange(QObject* control, const QVariant& value)
{
    Announce(QAccessibleValueChangeEvent(control, value));
}

QString ColourText(const QColor& colour)
{
    return QStringLiteral("red %1, green %2, blue %3").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

void InstallAccessibility()
{
    // A static's initialiser runs once, so a second deck does not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(PlayerControlFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void InstallDeckAccessibility(TForm1& deck)
{
    InstallAccessibility();
    // The deck owns the announcer, so the filter and the connection below end with it. Buttons
    // added to the deck after this call are not watched.
    auto* announcer = new Announcer(&deck);
    for (TMMXButton* button : deck.findChildren<TMMXButton*>())
        button->installEventFilter(announcer);
    deck.Volumebar->installEventFilter(announcer);
    // The buttons without a hint are named by their faces, which follow the state and the modes.
    QObject::connect(&deck, &TForm1::Changed, announcer, [&deck](TDeckChanges what) {
        if (what & (TDeckChange::State | TDeckChange::Modes)) {
            for (QObject* faced : {static_cast<QObject*>(deck.PlayButton), static_cast<QObject*>(deck.StopButton),
                     static_cast<QObject*>(deck.RepeatButton), static_cast<QObject*>(deck.RandomButton)})
                AnnounceNameChange(faced);
        }
        // The level is read from the bar, so the bar must already hold it when Changed is emitted.
        if (what & TDeckChange::Volume)
            AnnounceValueChange(deck.Volumebar, deck.Volumebar->Volume());
    });
}
