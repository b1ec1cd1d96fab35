// The deck's keys, sent as Qt key events: each reaches its control's handler,
// held skip keys repeat as the held buttons do, and hints name the keys.

#include "DeckFixture.h"

#include "player/Keyboard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

namespace {

// Sends key events straight to the deck with sendEvent, which returns only after they are handled,
// so a test can check the result on the next line. The window need not be shown or have the focus
// for this.
class KeyboardTest : public DeckTest {
protected:
    // A key pressed and released on the deck, as the window system delivers it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(key, modifiers);
        Release(key);
    }
    // autoRepeat marks the press as one the system makes while a key stays down. Key() leaves it
    // false, as a first press would be.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(deck.get(), &press);
    }
    void Release(Qt::Key key)
    {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(deck.get(), &release);
    }
    // The key handler is a child object of the deck and is found by its type. Call this only after
    // Start, since there is no deck to search before.
    TDeckKeyboard& Keyboard() { return *deck->findChild<TDeckKeyboard*>(); }
};

TEST_F(KeyboardTest, KeysActAsTheirButtons)
{
    InsertDisc({30, 40, 50});
    Start();
    Key(Qt::Key_Space);
    EXPECT_EQ(deck->PlayerState, psPausing);
    Key(Qt::Key_Space);
    EXPECT_EQ(deck->PlayerState, psPlaying);

    Key(Qt::Key_PageDown);
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00"));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));
    Key(Qt::Key_3);
    EXPECT_EQ(Readout(), QStringLiteral("03 00:00"));
    // Tracks 1 and 2 last 70 s, so track 3 starts at 70 × 75 = 5250 and ends at 120 × 75 = 9000.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 5250 9000"));

    Key(Qt::Key_MediaPause);
    EXPECT_EQ(deck->PlayerState, psPausing);
    Key(Qt::Key_MediaPause);
    EXPECT_EQ(deck->PlayerState, psPausing) << "the pause key never resumes";
    Key(Qt::Key_MediaPlay);
    EXPECT_EQ(deck->PlayerState, psPlaying);
    Key(Qt::Key_MediaNext);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00")) << "Next wraps from the last track";
    Key(Qt::Key_MediaStop);
    EXPECT_EQ(deck->PlayerState, psStopped);
    // The stop button would eject at a second press, so the key cannot simply pass on to that
    // button's click.
    Key(Qt::Key_MediaStop);
    EXPECT_EQ(LastCommand(), QStringLiteral("Stop")) << "the stop key never ejects";

    Key(Qt::Key_R);
    EXPECT_EQ(deck->RepeatButton->Face(), 2);
    Key(Qt::Key_Z);
    EXPECT_EQ(deck->RandomButton->Face(), 2);
}

// Digit 0 stands for track 10, as index 0 does among the track buttons. The command list must stay
// the same until the plain 2 at the end, which shows that the key does act when its button is
// there.
TEST_F(KeyboardTest, DigitsPickOnlyShownTracksAndModifiedKeysAreLeftAlone)
{
    InsertDisc({30, 40});
    Start();
    const QStringList before = platform.commands;
    Key(Qt::Key_5);
    Key(Qt::Key_0);
    EXPECT_EQ(platform.commands, before) << "tracks 5 and 10 have no button on a two-track disc";
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(platform.commands, before);
    Key(Qt::Key_2);
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00"));
}

TEST_F(KeyboardTest, EStopsAndEjectsThenLoads)
{
    InsertDisc({30, 40});
    Start();
    Key(Qt::Key_E);
    // One press does both steps while playing, where the stop button needs two clicks.
    EXPECT_EQ(platform.commands.mid(platform.commands.size() - 2), (QStringList{"Stop", "Eject"}));
    // The removal is handed over directly, as the queued report has not been delivered. Only then
    // does the same key load instead of eject.
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    Key(Qt::Key_E);
    EXPECT_EQ(LastCommand(), QStringLiteral("CloseTray"));
}

TEST_F(KeyboardTest, WithoutADiscOnlyTheTrayKeyActs)
{
    Start();
    const QStringList before = platform.commands;
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_1, Qt::Key_MediaPlay})
        Key(key);
    EXPECT_EQ(platform.commands, before);
    Key(Qt::Key_E);
    // Without a disc the key can still open the tray: here nothing has been ejected yet, so it
    // does not send CloseTray as in the test above.
    EXPECT_EQ(LastCommand(), QStringLiteral("Eject"));
}

// The repeat timer's handler is called by hand, so no real time passes. The count runs 1 s at the
// press, 3 more for the ticks and 1 at the release, which makes 5.
TEST_F(KeyboardTest, HeldSkipKeyRepeatsAsTheHeldButton)
{
    InsertDisc({200});
    Start();
    Key(Qt::Key_Space); // paused at 00:00
    Press(Qt::Key_Right);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:01")) << "one step at the press";
    // The first wait is the longer one; after the ticks below the interval is down to 100 ms.
    EXPECT_EQ(Keyboard().RepeatTimer->interval(), 400);
    // The system's own repeats of a held key are no steps.
    Press(Qt::Key_Right, Qt::NoModifier, true);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:01"));
    for (int tick = 0; tick < 3; ++tick)
        Keyboard().RepeatTimerTimer();
    EXPECT_EQ(Keyboard().RepeatTimer->interval(), 100);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:04"));
    Release(Qt::Key_Right);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:05")) << "and one at the release";
    EXPECT_FALSE(Keyboard().RepeatTimer->isActive());
}

TEST_F(KeyboardTest, HeldSkipWhilePlayingResumesAtTheRelease)
{
    InsertDisc({200});
    Start();
    Press(Qt::Key_Right);
    EXPECT_EQ(LastCommand(), QStringLiteral("Stop"));
    EXPECT_FALSE(deck->PositionTimer->isActive());
    Release(Qt::Key_Right);
    // Press and release together move one second while playing, from 0 to sector 75, not two as
    // when paused. The end is that of the 200 s track, 200 × 75 = 15000.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 75 15000"));
    EXPECT_TRUE(deck->PositionTimer->isActive());
}

TEST_F(KeyboardTest, LosingTheFocusEndsAHeldSkip)
{
    InsertDisc({200});
    Start();
    Press(Qt::Key_Left);
    // A key let go after the window has lost the focus sends its release elsewhere, so without
    // this the skip would repeat with nothing to end it.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(deck.get(), &deactivate);
    EXPECT_FALSE(Keyboard().RepeatTimer->isActive());
    EXPECT_TRUE(deck->PositionTimer->isActive()) << "play resumed as at a release";
}

// Here the keys go to the widget that has the focus, not to the deck, because the same key means
// different things by focus: Space is play or pause on the deck itself but presses a button that
// Tab has reached.
TEST_F(KeyboardTest, TabReachesTheButtonsAndSpaceOrEnterPressTheOneReached)
{
    InsertDisc({30, 40, 50});
    Start();
    deck->show();
    // Qt reports a focus widget only while a window of the program is active.
    QApplication::setActiveWindow(deck.get());
    const auto onFocus = [](Qt::Key key) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &event);
        }
    };
    // Gives up after 40 steps, so a button that Tab cannot reach fails the test instead of looping
    // for ever.
    const auto tabTo = [&](QWidget* button) {
        for (int i = 0; i < 40 && QApplication::focusWidget() != button; ++i)
            onFocus(Qt::Key_Tab);
        return QApplication::focusWidget() == button;
    };
    ASSERT_EQ(QApplication::focusWidget(), deck.get()) << "the deck, not a button, has the focus at first";
    onFocus(Qt::Key_Space);
    EXPECT_EQ(deck->PlayerState, psPausing) << "Space is the play button's key";

    ASSERT_TRUE(tabTo(deck->NextButton));
    EXPECT_TRUE(deck->NextButton->FocusMarked());
    onFocus(Qt::Key_Space);
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00")) << "Space presses the button reached";
    // The deck was paused, and a change of track from there leaves it stopped at the new track
    // instead of playing.
    EXPECT_EQ(deck->PlayerState, psStopped);
    onFocus(Qt::Key_Return);
    EXPECT_EQ(Readout(), QStringLiteral("03 00:00"));
    // The focus is still on the Next button, so the key has to get past it to the deck.
    onFocus(Qt::Key_PageUp);
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00")) << "the deck's other keys still act";

    ASSERT_TRUE(tabTo(deck->PlayButton));
    onFocus(Qt::Key_Enter);
    EXPECT_EQ(deck->PlayerState, psPlaying);
    // The active window belongs to the whole application, so it is cleared before this deck is
    // destroyed and another test begins.
    QApplication::setActiveWindow(nullptr);
}

// The key is added only to the balloon as it comes up. The stored hint must stay plain, as other
// tests compare it by its exact text.
TEST_F(KeyboardTest, HintsNameTheirKey)
{
    InsertDisc({30, 40});
    Start();
    deck->show();
    struct Case {
        QWidget* control;
        QString balloon;
    };
    for (const Case& c : {Case{deck->PlayButton, "Pause (Space)"}, Case{deck->SkipBackButton, "Backward (Left)"},
             Case{deck->NextButton, "Next Track (Page Down)"}, Case{deck->TrackButtons[2], "Track 2 (2)"},
             Case{deck->RepeatButton, "Repeat mode (R)"}}) {
        // A tool tip event sent by hand brings up the balloon without a mouse or the usual delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(8, 8), c.control->mapToGlobal(QPoint(8, 8)));
        QCoreApplication::sendEvent(c.control, &help);
        EXPECT_EQ(QToolTip::text(), c.balloon);
        // Cuts the expected balloon at the bracket: "Pause (Space)" gives "Pause".
        EXPECT_EQ(c.control->toolTip(), c.balloon.left(c.balloon.indexOf(" ("))) << "the hint itself is unchanged";
        QToolTip::hideText();
    }
}

} // namespace
