/*
 * Tests the deck as a window: dragging, hiding to the notification icon or the task bar, hint
 * switching, and the dialogs it opens. Input comes from direct handler calls, synthetic Qt events
 * or the fake shell, which also records the task bar calls that the tests check. Dialogs run
 * modally, so a test registers its WhenModal callback before opening one; the callback inspects
 * the dialog and closes it, which lets the opening call return. The last tests build the dialogs
 * and labels on their own, without a deck, to check that text fits.
 */
#include "DeckFixture.h"
#include "DialogSupport.h"

#include "player/FAboutForm.h"
#include "player/FConfigurationForm.h"
#include "player/FSetName.h"
#include "player/FormFont.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

using platform::NotifyIcon;

namespace {

// Adds to DeckTest what the window tests share: the fake shell, a visible deck at a known place,
// and ways to read the tray menu and send mouse events.
class WindowTest : public DeckTest {
protected:
    platform::fake::FakeWindowShell& Shell() { return platform.Shell(); }

    void StartShown()
    {
        // The disc goes in before Start(), so the deck finds it there when it starts. The position
        // is set before show() so that the deck first appears away from the screen's corner.
        InsertDisc({30, 40});
        Start();
        deck->move(200, 150);
        deck->show();
    }

    QStringList MenuStates() const
    {
        // Gives the entries in a fixed order as text plus state, such as "Hide on", so one
        // comparison covers both the wording and whether each entry is enabled.
        QStringList states;
        for (const QAction* item : {deck->HideMenu, deck->BalloonMenu, deck->AboutMenu, deck->ExitMenu})
            states << item->text() + (item->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        return states;
    }

    void SendMouse(QWidget& target, QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held)
    {
        // The position is local to the target and mapped to global from where the target is now,
        // so a deck that has moved gets matching coordinates. held is the set of buttons down
        // after the event: a left press passes LeftButton, its release NoButton.
        QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }
};

// Whether a hint request gets as far as the control.
class HintWatch : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Once set, seen stays set whatever events follow. Returning true for the hint swallows
        // it, so no real tooltip pops up during the test.
        seen = seen || event->type() == QEvent::ToolTip;
        return event->type() == QEvent::ToolTip;
    }
};

bool HintReaches(QWidget& control)
{
    // Qt runs the filter installed last on an object first, so this one comes ahead of any other
    // filter on the control. A hint it misses was stopped earlier, before reaching the control's
    // own filters.
    HintWatch watch;
    control.installEventFilter(&watch);
    QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), control.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&control, &hint);
    control.removeEventFilter(&watch);
    return watch.seen;
}

// Catches the addresses handed to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the slot by its name, so "Open" has to match the public slot below and the class
    // needs Q_OBJECT. While this object lives, https addresses end up in the list and no browser
    // starts.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
    // Without this the desktop services would keep a handler that belongs to a destroyed object.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

} // namespace

TEST_F(WindowTest, DragFollowsLeftAndMiddlePressesUntilALeftRelease)
{
    enum Kind { Down, MoveTo, Up };
    struct Mouse {
        Kind kind;
        Qt::MouseButton button;
        int x, y;
    };
    struct Case {
        const char* what;
        std::vector<Mouse> steps;
        QPoint moved; // how far the deck moved in all
        bool dragging;
    };
    // Mouse positions are relative to the deck, which moves along, so each move adds its distance
    // from the anchor. In the first case the anchor is (10, 5): (50, 33) adds (40, 28), then (11,
    // 5) adds (1, 0), giving (41, 28). With a second press the anchor stays (10, 5), so (12, 8)
    // gives (2, 3); taking (40, 40) instead would give (-28, -32).
    const std::vector<Case> cases = {
        {"left press, moves, left release",
            {{Down, Qt::LeftButton, 10, 5}, {MoveTo, Qt::NoButton, 50, 33}, {MoveTo, Qt::NoButton, 11, 5},
                {Up, Qt::LeftButton, 11, 5}},
            {41, 28}, false},
        {"a one-pixel move moves the deck", {{Down, Qt::LeftButton, 10, 5}, {MoveTo, Qt::NoButton, 11, 5}}, {1, 0},
            true},
        {"right press starts nothing", {{Down, Qt::RightButton, 10, 5}, {MoveTo, Qt::NoButton, 30, 30}}, {0, 0}, false},
        {"middle release leaves the drag running",
            {{Down, Qt::MiddleButton, 10, 5}, {Up, Qt::MiddleButton, 10, 5}, {MoveTo, Qt::NoButton, 20, 9}}, {10, 4},
            true},
        {"left release after a middle drag ends it",
            {{Down, Qt::MiddleButton, 10, 5}, {Up, Qt::LeftButton, 10, 5}, {MoveTo, Qt::NoButton, 20, 9}}, {0, 0},
            false},
        {"a second press keeps the first anchor",
            {{Down, Qt::LeftButton, 10, 5}, {Down, Qt::MiddleButton, 40, 40}, {MoveTo, Qt::NoButton, 12, 8}}, {2, 3},
            true},
        {"moves before a press do nothing", {{MoveTo, Qt::NoButton, 90, 60}, {Up, Qt::LeftButton, 90, 60}}, {0, 0},
            false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases end with the drag still running, and the flag would carry over into the next
        // one.
        deck->Dragging = false;
        deck->move(300, 200);
        // Read back after the move, so the result doesn't depend on the deck landing at exactly
        // (300, 200).
        const QPoint start = deck->pos();
        for (const Mouse& m : c.steps) {
            if (m.kind == Down)
                deck->FormMouseDown(deck.get(), m.button, Qt::NoModifier, m.x, m.y);
            else if (m.kind == MoveTo)
                deck->FormMouseMove(deck.get(), Qt::NoModifier, m.x, m.y);
            else
                deck->FormMouseUp(deck.get(), m.button, Qt::NoModifier, m.x, m.y);
        }
        EXPECT_EQ(deck->pos() - start, c.moved);
        EXPECT_EQ(deck->Dragging, c.dragging);
    }
}

TEST_F(WindowTest, OnlyThePlainBackgroundStartsADrag)
{
    StartShown();
    deck->PlayButton->setEnabled(false); // a disabled button lets its presses through
    for (QWidget* control :
        std::initializer_list<QWidget*>{deck->PlayButton, deck->Panel3, deck->TextBox, deck->Panel1}) {
        SCOPED_TRACE(control->metaObject()->className());
        SendMouse(*control, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 3), Qt::LeftButton);
        EXPECT_FALSE(deck->Dragging);
        // Pairs the press with a release so that no control stays pressed when the next one is
        // tried.
        SendMouse(*control, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(3, 3), Qt::NoButton);
    }

    const QPoint start = deck->pos();
    SendMouse(*deck, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5), Qt::LeftButton);
    ASSERT_TRUE(deck->Dragging);
    // From the press at (5, 5) to (45, 33) is (40, 28), the distance the deck has to travel.
    SendMouse(*deck, QEvent::MouseMove, Qt::NoButton, QPoint(45, 33), Qt::LeftButton);
    EXPECT_EQ(deck->pos() - start, QPoint(40, 28));
    // The pointer has stayed on its point of the deck: the next event is at (5, 5) again.
    SendMouse(*deck, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 5), Qt::NoButton);
    EXPECT_FALSE(deck->Dragging);
    EXPECT_EQ(deck->pos() - start, QPoint(40, 28));
}

TEST_F(WindowTest, ToggleHidesToTheIconAndBringsTheDeckBack)
{
    StartShown();
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(Shell().SkipsTaskbar(*deck));

    // With a notification area the minimise button hides the window altogether; the menu text
    // turns to "Show" because it names what the next toggle will do.
    deck->MinimizeButtonClick(deck->MinimizeButton);
    EXPECT_FALSE(deck->isVisible());
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Show"));

    Shell().Icon()->Raise(NotifyIcon::Event::Click);
    EXPECT_TRUE(deck->isVisible());
    EXPECT_FALSE(deck->isMinimized());
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(Shell().SkipsTaskbar(*deck)) << "showing again keeps the deck off the task bar";

    deck->HideMenu->trigger();
    EXPECT_FALSE(deck->isVisible());
    deck->HideMenu->trigger();
    EXPECT_TRUE(deck->isVisible());

    // A double click is two clicks: hidden and shown again.
    for (NotifyIcon::Event e : {NotifyIcon::Event::Click, NotifyIcon::Event::DoubleClick, NotifyIcon::Event::Click})
        Shell().Icon()->Raise(e);
    // The first click hides the deck and the last one shows it, so the DoubleClick event between
    // them must do nothing. If it toggled as well, three toggles would leave the deck hidden.
    EXPECT_TRUE(deck->isVisible());
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));
}

TEST_F(WindowTest, WithoutANotificationAreaTheDeckMinimisesAndKeepsItsTaskBarButton)
{
    // Set before the deck starts, so the deck comes up with no icon to hide into.
    Shell().SetNotificationArea(false);
    StartShown();
    EXPECT_FALSE(Shell().SkipsTaskbar(*deck));

    deck->MinimizeButtonClick(deck->MinimizeButton);
    // Qt still calls a minimised window visible, so both states are checked; the menu text goes by
    // whether the deck is on screen and reads "Show".
    EXPECT_TRUE(deck->isVisible());
    EXPECT_TRUE(deck->isMinimized());
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Show"));
    EXPECT_FALSE(Shell().SkipsTaskbar(*deck));

    // Restored from the task bar, the deck is on screen and the toggle hides it next.
    deck->setWindowState(deck->windowState() & ~Qt::WindowMinimized);
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));

    // An area appears: from now on the deck hides into it.
    Shell().SetNotificationArea(true);
    // The change takes effect on the deck already shown, with no hide or show in between.
    EXPECT_TRUE(Shell().SkipsTaskbar(*deck));
    deck->MinimizeButtonClick(deck->MinimizeButton);
    EXPECT_FALSE(deck->isVisible());

    // The area goes while the deck is hidden in it: the deck comes to the task bar.
    Shell().SetNotificationArea(false);
    EXPECT_TRUE(deck->isVisible());
    EXPECT_TRUE(deck->isMinimized());
    EXPECT_FALSE(Shell().SkipsTaskbar(*deck));

    deck->RestoreDeck();
    EXPECT_FALSE(deck->isMinimized());
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));
}

TEST_F(WindowTest, SecondStartShowsAHiddenOrMinimisedDeck)
{
    StartShown();
    deck->MinimizeButtonClick(deck->MinimizeButton);
    // RestoreDeck() is called directly here, in place of starting the program a second time.
    deck->RestoreDeck();
    EXPECT_TRUE(deck->isVisible());
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));

    // Minimised without the deck's own button, so the restore can't depend on that path having
    // been taken.
    deck->showMinimized();
    deck->RestoreDeck();
    EXPECT_TRUE(deck->isVisible());
    EXPECT_FALSE(deck->isMinimized());
}

TEST_F(WindowTest, ActivationAndDeactivationPutTheDeckOffTheTaskBarAgain)
{
    StartShown();
    // Start-up and showing have logged calls of their own; clearing them leaves just those caused
    // by the two events.
    Shell().windowCalls.clear();
    // Qt sends the same event type for gaining and losing activation. Each one has to repeat the
    // request, even though the deck is already off the task bar.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(deck.get(), &activation);
    QApplication::sendEvent(deck.get(), &activation);
    EXPECT_EQ(Shell().windowCalls, (QStringList{QStringLiteral("SkipTaskbar on"), QStringLiteral("SkipTaskbar on")}));
}

TEST_F(WindowTest, BalloonSwitchSilencesEveryHint)
{
    Start();
    ASSERT_TRUE(deck->ShowHints());
    // trigger() flips the check mark and runs the handler, as a user's click would.
    deck->BalloonMenu->trigger();
    EXPECT_FALSE(deck->ShowHints());
    EXPECT_FALSE(deck->BalloonMenu->isChecked());
    EXPECT_FALSE(HintReaches(*deck->PowerButton));
    EXPECT_FALSE(HintReaches(*deck->Volumebar));

    // Another sender only shows the flag as it is.
    deck->BalloonMenu->setChecked(true);
    deck->BalloonMenuClick(deck.get());
    EXPECT_FALSE(deck->BalloonMenu->isChecked());
    EXPECT_FALSE(deck->ShowHints());

    deck->BalloonMenuClick(deck->BalloonMenu);
    EXPECT_TRUE(deck->ShowHints());
    EXPECT_TRUE(deck->BalloonMenu->isChecked());
    EXPECT_TRUE(HintReaches(*deck->PowerButton));
}

TEST_F(WindowTest, AboutBoxGreysTheTrayMenuWhileOpenAndRestoresTheShellAfter)
{
    StartShown();
    QStringList during;
    // Registered before the trigger, because trigger() returns only after the box has closed. The
    // greyed state can be seen only from inside this callback, so it is copied out for the check
    // below.
    WhenModal<TAboutForm>([&](TAboutForm& box) {
        during = MenuStates();
        EXPECT_EQ(box.windowTitle(), QStringLiteral("About Quenda CD Player"));
        EXPECT_EQ(box.Label1->text(), QStringLiteral("Version 2.1"));
        EXPECT_EQ(box.size(), QSize(234, 168));
        // Cleared just before the box closes, so the task bar call checked at the end must come
        // from the closing or what follows it.
        Shell().windowCalls.clear();
        box.Button1->click();
    });
    deck->AboutMenu->trigger();
    EXPECT_EQ(during,
        (QStringList{QStringLiteral("Hide off"), QStringLiteral("Balloon off"), QStringLiteral("&About off"),
            QStringLiteral("&Exit off")}));
    EXPECT_EQ(MenuStates(),
        (QStringList{QStringLiteral("Hide on"), QStringLiteral("Balloon on"), QStringLiteral("&About on"),
            QStringLiteral("&Exit on")}));
    EXPECT_TRUE(Shell().windowCalls.contains(QStringLiteral("SkipTaskbar on")));
}

TEST_F(WindowTest, WebButtonAndLogoOpenTheHomePageAndCloseTheBox)
{
    Start();
    // Lives across both passes, so the two addresses can be compared with each other.
    UrlCatcher browser;
    for (const bool viaLogo : {false, true}) {
        SCOPED_TRACE(viaLogo ? "logo" : "web button");
        bool closed = false;
        WhenModal<TAboutForm>([&](TAboutForm& box) {
            EXPECT_EQ(box.Image1->toolTip(), QStringLiteral("Visit Quenda Home Page"));
            if (viaLogo) {
                // The logo gets a left release alone, with no press before it, and that has to be
                // enough to open the page.
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), box.Image1->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(box.Image1, &release);
            } else {
                box.SpeedButton1->click();
            }
            // Both ways run to the end before returning, so the box must already be hidden here,
            // while still inside the callback.
            closed = !box.isVisible();
        });
        deck->AboutMenuClick(deck->AboutMenu);
        EXPECT_TRUE(closed);
    }
    // An ASSERT, because the lines below index both entries and would go out of range if one way
    // had opened nothing.
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[0], browser.opened[1]);
    EXPECT_EQ(browser.opened[0].scheme(), QStringLiteral("https"));
}

TEST_F(WindowTest, EscapeClosesTheAboutBox)
{
    Start();
    WhenModal<TAboutForm>([](TAboutForm& box) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &escape);
    });
    deck->AboutMenuClick(deck->AboutMenu);
    // Getting here at all shows that Escape ended the modal call; the enabled entry shows that the
    // menu was restored as after the button.
    EXPECT_TRUE(deck->AboutMenu->isEnabled());
}

TEST_F(WindowTest, EveryDialogIsTheDecksOwnOffTheTaskBarWithItsFrameCentred)
{
    StartShown();
    const QMargins frame(3, 22, 3, 3); // what the window manager draws around a dialog
    // Set before any dialog opens, since the margins are needed when the dialog is placed.
    Shell().frameMargins = frame;
    const QPoint screenCentre = deck->screen()->availableGeometry().center();
    const auto expectTheDecksOwn = [&](QDialog& dialog, QWidget& owner) {
        // A failed ASSERT leaves only this lambda, so the caller goes on and still closes the
        // dialog; otherwise its modal call would never return.
        ASSERT_TRUE(dialog.windowHandle());
        EXPECT_EQ(dialog.windowHandle()->transientParent(), owner.windowHandle()) << "owned by the deck";
        EXPECT_TRUE(Shell().SkipsTaskbar(dialog));
        EXPECT_TRUE(Shell().HasDialogFrame(dialog));
    };
    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<void(QDialog&)> close;
    };
    const std::vector<Case> cases = {
        {"about box", [&] { deck->AboutMenuClick(deck->AboutMenu); },
            [](QDialog& d) { static_cast<TAboutForm&>(d).Button1->click(); }},
        {"names editor", [&] { deck->SetNameButtonClick(deck->SetNameButton); },
            [](QDialog& d) { static_cast<TSetNameForm&>(d).Button2->click(); }},
        {"colour dialog and its chooser", [&] { deck->ConfigButtonClick(deck->ConfigButton); },
            [&](QDialog& d) {
                // The cast holds because each case pairs its open call with the form type that
                // call creates.
                auto& form = static_cast<TConfigForm&>(d);
                // The chooser's callback is registered before the click that opens it. That click
                // returns once the chooser is rejected, and only then does Button4 close the form.
                WhenModal<QColorDialog>([&](QColorDialog& chooser) {
                    expectTheDecksOwn(chooser, form); // over the dialog that opened it
                    chooser.reject();
                });
                form.SpeedButton3->click();
                form.Button4->click();
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays false if the callback never runs; without it, a dialog that failed to open would
        // pass with none of its checks made.
        bool opened = false;
        WhenModal<QDialog>([&](QDialog& dialog) {
            opened = true;
            expectTheDecksOwn(dialog, *deck);
            // geometry() leaves the frame out. The top margin of 22 against 3 at the bottom puts
            // the frame's centre about 9 pixels above the content's, so centring the content alone
            // would fail. The tolerance of 1 covers rounding with even and odd sizes.
            const QRect seen = dialog.geometry().marginsAdded(frame); // the frame as the user sees it
            EXPECT_LE((seen.center() - screenCentre).manhattanLength(), 1)
                << "frame at " << seen.x() << "," << seen.y();
            c.close(dialog);
        });
        c.open();
        EXPECT_TRUE(opened);
    }
}

TEST(DialogLabels, EveryLabelShowsItsWholeTextAndARightAlignedOneKeepsItsRightEdge)
{
    TAboutForm about;
    TConfigForm colours;
    TSetNameForm names(QString(), [](const QString&, const QString&) {});
    struct Label {
        QLabel* label;
        // Counted as QRect::right() does, x + width - 1: a label at x 11 with width 94 has its
        // right edge at 104.
        int right; // where the form puts its right edge; -1 for a left-aligned label
    };
    const std::vector<Label> labels = {
        {about.Label1, -1},
        {about.Label4, -1},
        {about.Label5, -1},
        {about.Label6, -1},
        {colours.Label10, 104},
        {colours.Label11, 104},
        {names.Label1, 99},
        {names.Label2, 99},
    };
    for (const Label& l : labels) {
        SCOPED_TRACE(l.label->text().toStdString() + " at x " + std::to_string(l.label->x()) + ", width "
            + std::to_string(l.label->width()));
        // sizeHint() is the room the text needs in the font in use, so a narrower label would cut
        // it off.
        EXPECT_GE(l.label->width(), l.label->sizeHint().width()) << "clipped";
        EXPECT_GE(l.label->x(), 0);
        EXPECT_LE(l.label->geometry().right(), l.label->parentWidget()->width() - 1);
        if (l.right >= 0) {
            EXPECT_EQ(l.label->geometry().right(), l.right);
            EXPECT_TRUE(l.label->alignment() & Qt::AlignRight);
        }
    }
}

TEST(DialogLabels, LabelsWithNoRoomToGrowTakeOneSmallerFont)
{
    QWidget form;
    // 40 pixels makes the long text far wider than the room between the form's left edge and x
    // 104, which forces a smaller font.
    form.setFont(FormFont(40));
    QLabel wide(QStringLiteral("&Right Channel Color"), &form);
    QLabel narrow(QStringLiteral("&Left"), &form);
    // Both rectangles end at 104 (11 + 94 - 1 and 18 + 87 - 1). The right edge is fixed, so a
    // label can gain width only to the left, until x reaches 0.
    PlaceRightAligned({{&wide, QRect(11, 65, 94, 13)}, {&narrow, QRect(18, 25, 87, 13)}});
    EXPECT_LT(wide.font().pixelSize(), 40);
    // The short text takes the reduced font too, since the two are placed in one call as a group.
    EXPECT_EQ(narrow.font(), wide.font()) << "labels that go together keep one size";
    for (const QLabel* label : {&wide, &narrow}) {
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_GE(label->x(), 0) << "within the form";
        EXPECT_EQ(label->geometry().right(), 104);
    }
}

#include "WindowBehaviourTest.moc"
