// The deck names the range that follows the playing track, so the device can
// queue it and join the two without a gap; notices, readout and text stay as
// they are.
#include "DeckFixture.h"

#include <functional>
#include <optional>
#include <utility>

namespace {

// 30 × 75 = 2250 sectors.
constexpr int kTrack = 30 * platform::kSectorsPerSecond; // every track of the test discs: 30 s

// Tracks count from 1 and lie end to end from sector 0, so track 3 runs from 4500 to 6750, where
// track 4 begins. The result is optional only to compare directly with Prepared(), which is empty
// when nothing is queued. It holds only for discs whose tracks all last 30 s.
std::optional<std::pair<int, int>> RangeOf(int track)
{
    return std::pair((track - 1) * kTrack, track * kTrack);
}

} // namespace

// Plays one whole round in each mode. Before a track ends, the queued range must already be that
// of the next position; after it ends, the deck's new Play must have gone on with that range
// instead of starting afresh.
TEST_F(DeckTest, TheTrackThatFollowsIsQueuedInEveryOrderAndPlaysOnAtTheJoin)
{
    struct Case {
        const char* name;
        bool random;
        bool repeat;
    };
    for (const Case& c : {Case{"disc order, repeat", false, true}, Case{"disc order, no repeat", false, false},
             Case{"random order, repeat", true, true}, Case{"random order, no repeat", true, false}}) {
        SCOPED_TRACE(c.name);
        // The platform outlives the deck from pass to pass. The clicks below toggle, so they count
        // on a new deck that starts in disc order with repeat on.
        deck.reset();
        InsertDisc({30, 30, 30, 30});
        platform.commands.clear();
        Start();
        if (c.random)
            deck->RandomButtonClick(deck->RandomButton);
        if (!c.repeat)
            deck->RepeatButtonClick(deck->RepeatButton);
        // PlayOrder counts from 1. The loop stops before position 4, the last, because what
        // follows there depends on the repeat mode.
        for (int position = 1; position < 4; ++position) {
            ASSERT_EQ(deck->PlayPosition, position);
            EXPECT_EQ(Device().Prepared(), RangeOf(deck->PlayOrder[position + 1]));
            FinishTrack();
            EXPECT_TRUE(Device().LastPlayWentOn()) << "position " << position + 1 << " goes on with the queued audio";
        }
        if (!c.repeat) {
            EXPECT_EQ(Device().Prepared(), std::nullopt) << "nothing follows the end of the order";
            FinishTrack();
            EXPECT_EQ(deck->PlayerState, psStopped);
            continue;
        }
        // The wrap: the next round's order is drawn while the last position plays.
        const auto following = Device().Prepared();
        ASSERT_TRUE(following.has_value());
        FinishTrack();
        // The saved range is compared with the order now in force. In random order this fails if
        // the deck draws a second time at the wrap instead of taking over the order it had queued
        // from.
        EXPECT_EQ(RangeOf(deck->PlayOrder[1]), following) << "the next round starts with the queued track";
        EXPECT_TRUE(Device().LastPlayWentOn());
        EXPECT_EQ(deck->PlayPosition, 1);
        // The list was cleared before the start, so this covers the whole round as well as the
        // wrap.
        EXPECT_FALSE(platform.commands.contains(QStringLiteral("Stop"))) << "no stop cuts the wrap";
    }
}

// Each case begins with track 2 playing and track 3 queued. An action that halts the play must
// leave nothing queued; one that plays on must queue the track after the one now playing. Picking
// track 1 thus queues 2, and Next, which moves to 3, queues 4.
TEST_F(DeckTest, TheQueuedTrackIsDroppedByEveryInterruptionAndNamedAfresh)
{
    struct Case {
        const char* name;
        std::function<void(TForm1&)> act;
        std::optional<std::pair<int, int>> after; // what is queued once the deck plays on
        bool plays; // the deck asks for a new Play
    };
    const std::vector<Case> cases = {
        {"Pause", [](TForm1& d) { d.PlayButtonClick(d.PlayButton); }, std::nullopt, false},
        {"Pause and Resume",
            [](TForm1& d) {
                d.PlayButtonClick(d.PlayButton);
                d.PlayButtonClick(d.PlayButton);
            },
            RangeOf(3), true},
        {"Stop", [](TForm1& d) { d.StopButtonClick(d.StopButton); }, std::nullopt, false},
        {"a pick", [](TForm1& d) { d.TrackButton1Click(d.TrackButtons[1]); }, RangeOf(2), true},
        {"Next", [](TForm1& d) { d.PrevButtonClick(d.NextButton); }, RangeOf(4), true},
        {"a skip press", [](TForm1& d) { d.SkipNextButtonMouseDown(d.SkipNextButton, Qt::LeftButton, {}, 0, 0); },
            std::nullopt, false},
        {"a skip press and release",
            [](TForm1& d) {
                d.SkipNextButtonMouseDown(d.SkipNextButton, Qt::LeftButton, {}, 0, 0);
                d.SkipBackButtonMouseUp(d.SkipNextButton, Qt::LeftButton, {}, 0, 0);
            },
            RangeOf(3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deck.reset();
        InsertDisc({30, 30, 30, 30});
        Start();
        // Moves to track 2 by a join, which also leaves LastPlayWentOn true, so the check for
        // false after the action cannot pass on a leftover value.
        FinishTrack();
        ASSERT_EQ(Device().Prepared(), RangeOf(3));
        c.act(*deck);
        EXPECT_EQ(Device().Prepared(), c.after);
        if (c.plays) {
            EXPECT_FALSE(Device().LastPlayWentOn()) << "the new Play starts afresh";
        }
    }
}

TEST_F(DeckTest, AChangedOrderOrRepeatModeNamesTheNewFollowingTrack)
{
    InsertDisc({30, 30, 30, 30, 30, 30, 30, 30});
    Start();
    deck->RandomButtonClick(deck->RandomButton);
    EXPECT_EQ(Device().Prepared(), RangeOf(deck->PlayOrder[2])) << "the new order's second track follows";
    // Seven endings lead from position 1 to 8, the last of this disc.
    for (int i = 0; i < 7; ++i)
        FinishTrack();
    ASSERT_EQ(deck->PlayPosition, 8);
    deck->RepeatButtonClick(deck->RepeatButton);
    EXPECT_EQ(Device().Prepared(), std::nullopt) << "repeat off: the order ends here";
    deck->RepeatButtonClick(deck->RepeatButton);
    ASSERT_TRUE(Device().Prepared().has_value()) << "repeat on: the next round's first track";
    // The round in play has not ended, so the coming order is still in NextRoundOrder and not yet
    // in PlayOrder.
    EXPECT_EQ(Device().Prepared(), RangeOf(deck->NextRoundOrder[1]));
}

TEST_F(DeckTest, AGaplessJoinShowsTheNextTrackAsAPlayedTrackDid)
{
    InsertDisc({30, 30, 30});
    Start();
    // Ten sectors before the end, so the readout shows a late position and the 00:00 below can
    // only come from the change of track.
    Device().Advance(kTrack - 10);
    deck->PositionTimerActivate(deck->PositionTimer);
    FinishTrack();
    ASSERT_TRUE(Device().LastPlayWentOn());
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00"));
    EXPECT_EQ(Cells(*deck), Glyphs("TRACK 2 NO NAME"));
    EXPECT_EQ(deck->TrayIcon1->ToolTip(), QStringLiteral("Playing"));
    // The join left no second notice behind that could advance the deck once more.
    EXPECT_EQ(Device().PendingNotices(), 0);
    // 150 sectors into track 2, with no new Play in between.
    Device().Advance(2 * platform::kSectorsPerSecond);
    deck->Beeper->Setactive(false);
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_EQ(Readout(), QStringLiteral("02 00:02")) << "the position runs on in the queued track";
}
