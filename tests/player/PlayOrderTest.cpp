/*
 * Drives the deck through its button handlers and checks which track comes next: in disc order, in
 * random order, after a direct pick and at the end of the order. PlayOrder holds track numbers and
 * PlayPosition indexes it from 1, so the tests compare both with the last command sent to the
 * device. Command ranges are in frames, 75 to a second. Start leaves a loaded disc playing, so the
 * first Play click in a test pauses.
 */
#include "DeckFixture.h"

#include <algorithm>

namespace {

// Slot 0 of the order is skipped, so the vector needs at least count + 1 entries. Sorting a copy
// must give 1, 2, ... count; a repeated or lost track breaks the run, as {1, 1, 3} does at its
// second place.
bool IsPermutation(const std::vector<quint8>& order, int count)
{
    std::vector<quint8> tracks(order.begin() + 1, order.begin() + 1 + count);
    std::sort(tracks.begin(), tracks.end());
    for (int i = 0; i < count; ++i)
        if (tracks[i] != i + 1)
            return false;
    return true;
}

} // namespace

TEST_F(DeckTest, RandomOrderIsAPermutationForEveryBuild)
{
    for (int count : {1, 2, 12, 99}) {
        deck.reset();
        InsertDisc(std::vector<int>(count, 10));
        Start();
        deck->RandomButtonClick(deck->RandomButton);
        ASSERT_EQ(deck->RandomButton->toolTip(), QStringLiteral("Random Order"));
        // One good shuffle proves little, so the order is rebuilt twenty times for each track
        // count.
        for (int build = 0; build < 20; ++build) {
            deck->BuildPlayOrder();
            EXPECT_TRUE(IsPermutation(deck->PlayOrder, count)) << count << " tracks, build " << build;
        }
    }
}

TEST_F(DeckTest, PreviousStopsAtOneAndNextAlwaysWraps)
{
    InsertDisc({30, 40, 50});
    Start();
    deck->PrevButtonClick(deck->PrevButton);
    EXPECT_EQ(deck->PlayPosition, 1);
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250")) << "Previous at 1 restarts the first track";
    deck->RepeatButtonClick(deck->RepeatButton);
    ASSERT_EQ(deck->RepeatButton->toolTip(), QStringLiteral("Non repeat mode"));
    // One handler serves both buttons and tells them apart by the sender. Three Next clicks on
    // three tracks go 1, 2, 3 and back to 1, with repeat off.
    deck->PrevButtonClick(deck->NextButton);
    deck->PrevButtonClick(deck->NextButton);
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_EQ(deck->PlayPosition, 1) << "Next wraps whatever the repeat mode";
}

TEST_F(DeckTest, NextWhilePausingStopsAndPlayStartsTheNewTrack)
{
    InsertDisc({30, 40, 50});
    Start();
    deck->PlayButtonClick(deck->PlayButton);
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_EQ(deck->PlayerState, psStopped);
    EXPECT_EQ(deck->StopButton->Face(), 1) << "the Pausing looks stay";
    deck->PlayButtonClick(deck->PlayButton);
    // Track 1 is 30 s, or 2250 frames, and track 2 adds 40 s, or 3000, which gives 2250 to 5250.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 5250"));
    EXPECT_EQ(deck->PlayerState, psPlaying);
}

TEST_F(DeckTest, EndOfTheOrderRepeatsOrStops)
{
    InsertDisc({30, 40});
    Start();
    FinishTrack();
    FinishTrack();
    EXPECT_EQ(deck->PlayerState, psPlaying) << "repeat on starts again";
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));

    deck->RepeatButtonClick(deck->RepeatButton);
    FinishTrack();
    FinishTrack();
    EXPECT_EQ(deck->PlayerState, psStopped);
    EXPECT_EQ(deck->PlayPosition, 1);
    EXPECT_EQ(LastCommand(), QStringLiteral("Stop"));
}

TEST_F(DeckTest, RandomModeIsStoredPerDiscAndReadBack)
{
    InsertDisc({30, 40, 50});
    Start();
    deck->RandomButtonClick(deck->RandomButton);
    // The disc stays in the drive while the deck is closed and replaced, so the new deck can get
    // the mode only from what was stored.
    deck->close();
    deck.reset();
    Start();
    EXPECT_EQ(deck->RandomButton->Face(), 2);
    EXPECT_EQ(deck->RandomButton->toolTip(), QStringLiteral("Random Order"));
}

TEST_F(DeckTest, OrderModeChangedWhileStoppedRefreshesTheStoppedLooks)
{
    InsertDisc({30, 40, 50});
    Start();
    deck->StopButtonClick(deck->StopButton);
    // Next moves to position 2 first; otherwise the return to position 1 after the mode change
    // would prove nothing.
    deck->PrevButtonClick(deck->NextButton);
    deck->RandomButtonClick(deck->RandomButton);
    EXPECT_EQ(deck->PlayPosition, 1);
    EXPECT_EQ(deck->PlayerState, psStopped);
    EXPECT_EQ(deck->HTrack->Value() * 10 + deck->LTrack->Value(), deck->PlayOrder[1]);
}

TEST_F(DeckTest, ARandomPickIsForgottenAtStopSoPlayStartsTheShownTrack)
{
    InsertDisc(std::vector<int>(9, 10));
    Start();
    deck->RandomButtonClick(deck->RandomButton);
    // TrackButtons is indexed by track number, so this picks track 7.
    deck->TrackButton1Click(deck->TrackButtons[7]);
    ASSERT_TRUE(deck->DirectPick);
    deck->StopButtonClick(deck->StopButton);
    EXPECT_FALSE(deck->DirectPick);
    deck->PlayButtonClick(deck->PlayButton);
    const int shown = deck->HTrack->Value() * 10 + deck->LTrack->Value();
    // Tracks of 10 s take 750 frames each: if the readout shows 4, Play must send 2250 to 3000.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play %1 %2").arg((shown - 1) * 750).arg(shown * 750));
}

TEST_F(DeckTest, NextAfterARandomPickGoesOnAlongTheOrder)
{
    InsertDisc(std::vector<int>(9, 10));
    Start();
    deck->RandomButtonClick(deck->RandomButton);
    const quint8 position = deck->PlayPosition;
    deck->TrackButton1Click(deck->TrackButtons[5]);
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 3000 3750")) << "a pick while Playing starts at once";
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_FALSE(deck->DirectPick);
    EXPECT_EQ(deck->PlayPosition, position + 1);
}

TEST_F(DeckTest, OrderHintsBeforeAnyDiscAndForADiscWithoutAStoredMode)
{
    Start();
    EXPECT_EQ(deck->RandomButton->toolTip(), QStringLiteral("Disc Mode"));
    deck.reset();
    InsertDisc({30});
    Start();
    EXPECT_EQ(deck->RandomButton->toolTip(), QStringLiteral("Disc Order"));
}

TEST_F(DeckTest, PlayPrevNextAndStopCloseAnOpenTrackPageFirst)
{
    // Twelve tracks are needed for the button to open a page; on a ten-track disc the same button
    // acts as a pick.
    InsertDisc(std::vector<int>(12, 10));
    Start();
    for (auto click : {&TForm1::PlayButtonClick, &TForm1::PrevButtonClick, &TForm1::StopButtonClick}) {
        deck->TrackButton10Click(deck->TrackButton10);
        ASSERT_TRUE(deck->PreTrackTimer->isActive());
        (deck.get()->*click)(deck->NextButton);
        EXPECT_FALSE(deck->PreTrackTimer->isActive());
        EXPECT_EQ(deck->PageOffset, 0);
    }
}
