/*
 * Checks the skip buttons: stepping the position by a second, resuming when the button is
 * released, and preparing a start while Stopped. A press, the repeat ticks and the final click
 * each make one step, and the release between ticks and click resumes a playing disc. While
 * Stopped the new position is instead kept with SeekPending set until Play uses it or a track
 * change drops it. Some tests write Position directly to begin close to a limit.
 */
#include "DeckFixture.h"

namespace {

// A left press held across n repeat ticks, then released inside: the button's
// order of events (press, ticks, release, click on release).
void HoldSkip(TForm1& deck, bool forward, int ticks, Qt::MouseButton button = Qt::LeftButton)
{
    QObject* sender = forward ? static_cast<QObject*>(deck.SkipNextButton) : deck.SkipBackButton;
    if (forward)
        deck.SkipNextButtonMouseDown(sender, button, {}, 8, 8);
    else
        deck.SkipBackButtonMouseDown(sender, button, {}, 8, 8);
    if (button != Qt::LeftButton) {
        deck.SkipBackButtonMouseUp(sender, button, {}, 8, 8);
        return;
    }
    for (int i = 0; i < ticks; ++i)
        forward ? deck.SkipNextButtonClick(sender) : deck.SkipBackButtonClick(sender);
    deck.SkipBackButtonMouseUp(sender, button, {}, 8, 8);
    forward ? deck.SkipNextButtonClick(sender) : deck.SkipBackButtonClick(sender);
}

} // namespace

TEST_F(DeckTest, HoldingForwardWhilePlayingStepsThirteenTimesAndResumes)
{
    InsertDisc({300, 300});
    Start();
    HoldSkip(*deck, true, 11); // 1450 ms: press, ticks at 400..1400 ms, release
    EXPECT_EQ(Readout(), QStringLiteral("01 00:13"));
    EXPECT_TRUE(platform.commands.contains(QStringLiteral("Stop")));
    // The release comes before the last click: 12 steps of 75 frames give 900, and the thirteenth
    // step then moves only the readout.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 900 22500")) << "resumes from the twelfth step";
    EXPECT_TRUE(deck->PositionTimer->isActive());
    EXPECT_FALSE(deck->SkipResume);
}

TEST_F(DeckTest, BackPausesAndStopsAtZero)
{
    InsertDisc({300});
    Start();
    deck->Position = MakeTMSF(1, 4, 0, 0);
    // Press and click make two steps, from 04:00 to 03:58. Back pauses the device, where forward
    // stops it.
    HoldSkip(*deck, false, 0);
    EXPECT_TRUE(platform.commands.contains(QStringLiteral("Pause")));
    EXPECT_EQ(Readout(), QStringLiteral("01 03:58"));
    deck->Position = MakeTMSF(1, 0, 0, 0);
    deck->SkipBackButtonClick(deck->SkipBackButton);
    EXPECT_EQ(deck->Position, MakeTMSF(1, 0, 0, 0));
}

TEST_F(DeckTest, StepsCrossMinutesAndStopAtTheTrackLength)
{
    InsertDisc({300});
    Start();
    // A step lands on a whole second: from 03:59 and 20 frames, forward gives 04:00 and drops the
    // 20 frames.
    deck->Position = MakeTMSF(1, 3, 59, 20);
    deck->SkipNextButtonClick(deck->SkipNextButton);
    EXPECT_EQ(deck->Position, MakeTMSF(1, 4, 0, 0));
    deck->SkipBackButtonClick(deck->SkipBackButton);
    EXPECT_EQ(deck->Position, MakeTMSF(1, 3, 59, 0));
    deck->Position = MakeTMSF(1, 5, 0, 0); // the length of a 300-second track
    deck->SkipNextButtonClick(deck->SkipNextButton);
    EXPECT_EQ(deck->Position, MakeTMSF(1, 5, 0, 0));
}

TEST_F(DeckTest, ShortClickWhileStoppedPreparesTheStart)
{
    InsertDisc({30, 30, 30, 30, 30});
    Start();
    deck->StopButtonClick(deck->StopButton);
    // Four Next clicks lead from track 1 to track 5 without starting it.
    for (int i = 0; i < 4; ++i)
        deck->PrevButtonClick(deck->NextButton);
    ASSERT_EQ(Readout(), QStringLiteral("05 00:00"));
    HoldSkip(*deck, true, 0);
    EXPECT_EQ(Readout(), QStringLiteral("05 00:02"));
    EXPECT_TRUE(deck->SeekPending);
    deck->PlayButtonClick(deck->PlayButton);
    // Track 5 starts at 4 x 2250 = 9000; the two steps add 150, and the end stays at 5 x 2250 =
    // 11250.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 9150 11250"));
    EXPECT_FALSE(deck->SeekPending);
}

TEST_F(DeckTest, RightPressDoesNothingAndMiddlePressResumesWithoutRepeat)
{
    InsertDisc({300});
    Start();
    platform.commands.clear();
    HoldSkip(*deck, true, 0, Qt::RightButton);
    EXPECT_TRUE(platform.commands.isEmpty());
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));

    HoldSkip(*deck, true, 0, Qt::MiddleButton);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:01"));
    // The single step of the press gives frame 75, and the release resumes there.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 75 22500"));
}

TEST_F(DeckTest, SkipPressClosesAnOpenTrackPage)
{
    InsertDisc(std::vector<int>(12, 10));
    Start();
    deck->TrackButton10Click(deck->TrackButton10);
    HoldSkip(*deck, true, 0);
    EXPECT_FALSE(deck->PreTrackTimer->isActive());
}

TEST_F(DeckTest, SeekingToTheVeryEndWhilePlayingEndsTheTrackAndPlayGoesOn)
{
    InsertDisc({30, 40});
    Start();
    deck->Position = MakeTMSF(1, 0, 29, 0);
    HoldSkip(*deck, true, 0); // the press reaches 00:30, the track's length; the release resumes there
    // Track 1 ends at frame 2250, so resuming at 00:30 would leave nothing to play and no end to
    // report. The start is held one frame back, and the success notice can still lead to track 2.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2249 2250")) << "its last frame, not an empty range";
    FinishTrack();
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 5250"));
}

TEST_F(DeckTest, APreparedStartIsForgottenWhenTheTrackChanges)
{
    InsertDisc({30, 30});
    Start();
    deck->StopButtonClick(deck->StopButton);
    HoldSkip(*deck, true, 0);
    ASSERT_TRUE(deck->SeekPending);
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_FALSE(deck->SeekPending);
    deck->PlayButtonClick(deck->PlayButton);
    // A start kept from track 1 would show here as 2250 + 150 = 2400.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 4500")) << "track 2 from its start, as the readout shows";
}

TEST_F(DeckTest, WhileStoppedTheReadoutShowsWherePlayStarts)
{
    // 30-second tracks: the readout tt mm:ss names sector 2250 (tt - 1) + 75 ss.
    struct Case {
        const char* name;
        std::function<void(TForm1&)> steps;
        int track; // 0: the picked track
        QString time;
    };
    const Case cases[] = {
        {"random pick, then forward",
            [](TForm1& d) {
                d.RandomButtonClick(d.RandomButton);
                d.StopButtonClick(d.StopButton);
                // Picks a track that is not first in the random order. If Play used the order
                // instead of the pick, the track would differ and the test would see it.
                d.TrackButton1Click(d.TrackButtons[d.PlayOrder[1] == 7 ? 8 : 7]);
                HoldSkip(d, true, 0);
            },
            0, "00:02"},
        {"forward five times, then back",
            [](TForm1& d) {
                d.StopButtonClick(d.StopButton);
                // Three ticks make five steps, to 00:05. The Back press that follows is expected
                // to end at 00:00, not at 00:03.
                HoldSkip(d, true, 3);
                HoldSkip(d, false, 0);
            },
            1, "00:00"},
        {"next, then forward",
            [](TForm1& d) {
                d.StopButtonClick(d.StopButton);
                d.PrevButtonClick(d.NextButton);
                HoldSkip(d, true, 1);
            },
            2, "00:03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deck.reset();
        InsertDisc(std::vector<int>(12, 30));
        Start();
        c.steps(*deck);
        const QString shown = Readout();
        // Read before Play is clicked, while the pick still stands.
        const int track = c.track ? c.track : deck->PickedTrack;
        EXPECT_EQ(shown, QStringLiteral("%1 ").arg(track, 2, 10, QLatin1Char('0')) + c.time);
        // In "07 00:02" the seconds begin at index 6. Track 7 then starts at 2250 x 6 + 150 =
        // 13650 and ends at 15750.
        const int start = 2250 * (track - 1) + 75 * shown.mid(6, 2).toInt();
        deck->PlayButtonClick(deck->PlayButton);
        EXPECT_EQ(LastCommand(), QStringLiteral("Play %1 %2").arg(start).arg(2250 * track));
        EXPECT_EQ(Readout(), shown) << "Play keeps the track it starts on the readout";
        Device().Advance(2 * 75);
        // Two ticks, since only every second one reads the position.
        deck->PositionTimerActivate(deck->PositionTimer);
        deck->PositionTimerActivate(deck->PositionTimer);
        EXPECT_EQ(Readout().left(2), shown.left(2)) << "and the polls go on in it";
    }
}
