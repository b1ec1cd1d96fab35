// What a screen reader gets from the deck, through Qt's accessibility interfaces.

#include "DeckFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>

#include <functional>

namespace {

// Each test starts the deck in a chosen state, usually by inserting a disc first, and then reads
// its widgets through the interfaces that Qt hands to a screen reader. Of and Name are the shared
// way in. Deck handlers, device time and the event queue are driven by hand, so names, roles,
// states and actions can be compared with the deck at a known moment.
class AccessibilityTest : public DeckTest {
protected:
    // Qt keeps the returned interface in its own cache, so the tests hold plain pointers and
    // delete none of them.
    static QAccessibleInterface* Of(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }
    // Dereferences the interface unchecked, so the widget must have one. The text is asked for
    // anew at each call, which lets a test follow a name as the deck changes.
    static QString Name(QWidget* w) { return Of(w)->text(QAccessible::Name); }
};

TEST_F(AccessibilityTest, EveryDeckControlHasANameAndRole)
{
    InsertDisc({30, 40, 50});
    Start();
    struct Case {
        QWidget* control;
        QString name;
        QAccessible::Role role;
    };
    // The names belong to a playing deck: with a disc in, Start leaves the play key offering
    // "Pause" and the stop key "Stop". In other states the same keys answer differently.
    for (const Case& c : {
             Case{deck->PowerButton, "Power", QAccessible::Button},
             Case{deck->PlayButton, "Pause", QAccessible::Button},
             Case{deck->StopButton, "Stop", QAccessible::Button},
             Case{deck->SetNameButton, "Disc Names", QAccessible::Button},
             Case{deck->RepeatButton, "Repeat mode", QAccessible::Button},
             Case{deck->TrackButtons[3], "Track 3", QAccessible::Button},
             Case{deck->TrackButton10, "Track 10 +", QAccessible::Button},
             Case{deck->Panel1, "Track 1, 0 minutes 0 seconds", QAccessible::StaticText},
             Case{deck->TextBox, "Track 1 No Name", QAccessible::StaticText},
             Case{deck->Volumebar, "Volume Control", QAccessible::Slider},
             Case{deck->Glyphbox2, "Visualiser", QAccessible::StaticText},
         }) {
        QAccessibleInterface* a = Of(c.control);
        // Ends the test here, because the next lines would dereference a null interface.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
        EXPECT_EQ(a->role(), c.role) << c.name.toStdString();
    }
    EXPECT_EQ(Of(deck->Panel1)->childCount(), 0) << "the readout is read whole, not digit by digit";
}

TEST_F(AccessibilityTest, TheTreeNamesEveryObjectOnceAndHoldsNoHiddenStore)
{
    InsertDisc({30, 40, 50});
    Start();
    QStringList names;
    // A std::function, so that the lambda can call itself. ASSERT_TRUE needs a void return and
    // leaves just the current level of the walk when it fails; the callers above continue with
    // their next child.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            ASSERT_TRUE(child);
            // Both directions of the tree have to agree: the index found for a child is the one it
            // was fetched by, and its parent is the object being walked.
            EXPECT_EQ(a->indexOfChild(child), i);
            EXPECT_EQ(child->parent()->object(), a->object());
            // Panes may stay nameless as mere containers, but they are still walked, so what they
            // hold is collected.
            if (child->role() != QAccessible::Pane)
                names << child->text(QAccessible::Name);
            walk(child);
        }
    };
    walk(Of(deck.get()));
    EXPECT_EQ(names.count(QStringLiteral("Visualiser")), 1);
    EXPECT_FALSE(names.contains(QString())) << names.join(u'|').toStdString();
    // -1 is Qt's answer for an interface that is not among the children.
    EXPECT_EQ(Of(deck.get())->indexOfChild(Of(deck->Image1)), -1) << "the text line's font is no picture to read";
}

TEST_F(AccessibilityTest, ButtonsWithoutHintsAreNamedByWhatTheyDo)
{
    Start(); // no disc: the stop button shows eject without a hint
    // Makes sure that the name checked next cannot have come from a tool tip.
    ASSERT_TRUE(deck->StopButton->toolTip().isEmpty());
    EXPECT_EQ(Name(deck->StopButton), QStringLiteral("Eject"));
    EXPECT_EQ(Name(deck->PlayButton), QStringLiteral("Play"));
    EXPECT_TRUE(Of(deck->PlayButton)->state().disabled);
}

TEST_F(AccessibilityTest, ReadoutSpeaksTrackMinutesAndSeconds)
{
    // The third track is the long one, because the test plays 72 + 49 + 59 = 180 seconds into it.
    InsertDisc({30, 40, 200});
    Start();
    // The button passed as sender selects the track, hence track 3 from this handler.
    deck->TrackButton1Click(deck->TrackButtons[3]);
    // A CD has 75 frames a second, so this is 72 seconds, spoken as 1 minute 12 seconds.
    Device().Advance(72 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_EQ(Name(deck->Panel1), QStringLiteral("Track 3, 1 minute 12 seconds"));
    // 72 + 49 = 121 seconds, or 2:01, which brings out the singular "second".
    Device().Advance(49 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_EQ(Name(deck->Panel1), QStringLiteral("Track 3, 2 minutes 1 second"));
    // 121 + 59 = 180 seconds, or 3:00: zero takes the plural again.
    Device().Advance(59 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_EQ(Name(deck->Panel1), QStringLiteral("Track 3, 3 minutes 0 seconds"));
}

TEST_F(AccessibilityTest, NamesAndStatesFollowTheDeck)
{
    InsertDisc({30, 40});
    Start();
    deck->PlayButtonClick(deck->PlayButton);
    EXPECT_EQ(Name(deck->PlayButton), QStringLiteral("Resume"));
    // The sender gives the direction: with NextButton this handler moves on to track 2.
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_EQ(Name(deck->TextBox), QStringLiteral("Track 2 No Name"));

    deck->StopButtonClick(deck->StopButton);
    deck->StopButtonClick(deck->StopButton);
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    // A deck emptied this way names the key "Insert Disc", whereas one started without a disc
    // names it "Eject".
    EXPECT_EQ(Name(deck->StopButton), QStringLiteral("Insert Disc"));
    EXPECT_TRUE(Of(deck->PlayButton)->state().disabled);
}

TEST_F(AccessibilityTest, PressActionClicksAndNamesTheKey)
{
    InsertDisc({30, 40});
    Start();
    QAccessibleActionInterface* play = Of(deck->PlayButton)->actionInterface();
    ASSERT_TRUE(play);
    EXPECT_EQ(play->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{"Space"});
    play->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(deck->PlayerState, psPlaying) << "the action returns before the press runs";
    // The action has merely queued the press; this runs it, and playing turns into pausing.
    QCoreApplication::processEvents();
    EXPECT_EQ(deck->PlayerState, psPausing);

    Of(deck->SkipNextButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(Readout(), QStringLiteral("01 00:01")) << "one step";

    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    // A copy taken after the removal, so that any command sent by the press below would show as a
    // difference.
    const QStringList before = platform.commands;
    play->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(platform.commands, before) << "a disabled button does nothing";
}

TEST_F(AccessibilityTest, APressThatOpensADialogReturnsFirst)
{
    InsertDisc({30, 40});
    Start();
    Of(deck->ConfigButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog runs inside the action";
    // A button disabled before the queued press runs is not pressed.
    deck->ConfigButton->setEnabled(false);
    // A press that still ran would open the modal dialog within this call and hold the test there.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AccessibilityTest, VolumeBarIsASliderOverTheLevels)
{
    InsertDisc({30});
    // Each half of the value is one channel, and a level is a multiple of 0x2222: 0xAAAA is 5 ×
    // 0x2222. The CD Audio entry stands at 4, so reading 5 shows that the master volume is used.
    platform.aux.devices = {{"CD Audio", 0x88888888}, {"Master Volume", 0xAAAAAAAA}};
    Start();
    QAccessibleValueInterface* value = Of(deck->Volumebar)->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toInt(), 5);
    EXPECT_EQ(value->maximumValue().toInt(), 8);
    value->setCurrentValue(7);
    EXPECT_EQ(deck->Volumebar->Volume(), 7);
    // Level 7 gives 7 × 0x2222 = 0xEEEE in both halves; the leading 1 matches the index of Master
    // Volume in the list.
    EXPECT_EQ(platform.aux.writes.back(), QStringLiteral("1 $EEEEEEEE"));
    // A value above the maximum of 8 is ignored, not clamped: the level stays at 7.
    value->setCurrentValue(9);
    EXPECT_EQ(deck->Volumebar->Volume(), 7);
}

} // namespace
