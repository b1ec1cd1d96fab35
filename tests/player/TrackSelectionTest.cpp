/*
 * Checks how a track is chosen with ten numbered buttons and two page buttons, and what playing
 * then starts. A page button either picks a track at once or renumbers the buttons and starts
 * PreTrackTimer, which closes an unused page. A pick goes to the readout and, depending on the
 * player state, to the device now or at the next Play. The tests call the click and timer handlers
 * directly, and clear or compare the recorded commands to see what was sent.
 */
#include "DeckFixture.h"

namespace {

// Visible numbered buttons as "index:number" and the page buttons as "P10"/"P20".
QStringList VisibleButtons(const TForm1& deck)
{
    QStringList shown;
    // isVisibleTo() tells whether a button would show along with the deck, so the result does not
    // depend on the window being on screen.
    for (int k = 0; k < 10; ++k)
        if (deck.TrackButtons[k]->isVisibleTo(&deck))
            shown << QStringLiteral("%1:%2").arg(k).arg(deck.TrackButtons[k]->Number());
    if (deck.TrackButton10->isVisibleTo(&deck))
        shown << QStringLiteral("P10");
    if (deck.TrackButton20->isVisibleTo(&deck))
        shown << QStringLiteral("P20");
    return shown;
}

// Both ends are included: Range(0, 2, 10) gives "0:10", "1:11" and "2:12".
QStringList Range(int fromIndex, int toIndex, int offset)
{
    QStringList r;
    for (int k = fromIndex; k <= toIndex; ++k)
        r << QStringLiteral("%1:%2").arg(k).arg(offset + k);
    return r;
}

} // namespace

TEST_F(DeckTest, TrackButtonsFollowTheTrackCount)
{
    struct Case {
        int tracks;
        QStringList page0;
    };
    const Case cases[] = {
        {5, Range(1, 5, 0)},
        {9, Range(1, 9, 0)},
        {10, Range(1, 9, 0) << "P10"},
        {25,
            Range(1, 9, 0) << "P10"
                           << "P20"},
    };
    for (const Case& c : cases) {
        // The previous deck is destroyed before the disc is changed, so each case starts up afresh
        // with its own track count.
        deck.reset();
        InsertDisc(std::vector<int>(c.tracks, 10));
        Start();
        EXPECT_EQ(VisibleButtons(*deck), c.page0) << c.tracks << " tracks";
    }
}

TEST_F(DeckTest, PageButtonsOpenPagesOrPickAtOnce)
{
    struct Case {
        int tracks;
        bool twenty;
        QStringList page; // empty: the button picked at once
        int picked;
    };
    // A page that would offer a single track is skipped: with 10 tracks the first page button
    // picks 10, and with 20 the second picks 20. Otherwise the page ends at the last track or
    // after ten numbers, so 35 tracks still give 20 to 29.
    const Case cases[] = {
        {10, false, {}, 10},
        {12, false, Range(0, 2, 10), 0},
        {20, true, {}, 20},
        {25, false, Range(0, 9, 10), 0},
        {25, true, Range(0, 5, 20), 0},
        {35, true, Range(0, 9, 20), 0},
    };
    for (const Case& c : cases) {
        deck.reset();
        InsertDisc(std::vector<int>(c.tracks, 10));
        Start();
        TMMX1Button* page = c.twenty ? deck->TrackButton20 : deck->TrackButton10;
        // Both page buttons share this handler, which tells them apart by the sender it is given.
        deck->TrackButton10Click(page);
        SCOPED_TRACE(c.tracks);
        if (c.page.isEmpty()) {
            EXPECT_FALSE(deck->PreTrackTimer->isActive());
            EXPECT_EQ(deck->PickedTrack, c.picked);
            EXPECT_EQ(Readout().left(2), QString::number(c.picked));
        } else {
            EXPECT_TRUE(deck->PreTrackTimer->isActive());
            EXPECT_EQ(VisibleButtons(*deck), c.page);
            EXPECT_EQ(deck->LTrack->Value(), 0);
        }
    }
}

TEST_F(DeckTest, AnUnusedPageClosesAfterSixteenTicksWithABlinkingZero)
{
    InsertDisc(std::vector<int>(12, 10));
    Start();
    deck->TrackButton10Click(deck->TrackButton10);
    int changes = 0;
    TColor last = deck->LTrack->color();
    // Each of the first 15 ticks must change the colour, so the count equals the ticks. The
    // sixteenth closes the page, restores aqua and brings back the first set of buttons.
    for (int tick = 0; tick < 15; ++tick) {
        deck->PreTrackTimerTimer(deck->PreTrackTimer);
        changes += deck->LTrack->color() != last;
        last = deck->LTrack->color();
    }
    EXPECT_EQ(changes, 15);
    EXPECT_TRUE(deck->PreTrackTimer->isActive());
    deck->PreTrackTimerTimer(deck->PreTrackTimer);
    EXPECT_FALSE(deck->PreTrackTimer->isActive());
    EXPECT_EQ(deck->LTrack->color(), clAqua);
    EXPECT_EQ(VisibleButtons(*deck), Range(1, 9, 0) << "P10");
}

TEST_F(DeckTest, PickOnAPageInDiscOrderPlaysWhilePlaying)
{
    InsertDisc(std::vector<int>(12, 10));
    Start();
    deck->TrackButton10Click(deck->TrackButton10);
    // Button 1 on the open page means track 10 + 1 = 11. Ten tracks of 10 * 75 = 750 sectors come
    // before it, so it plays from 7500 to 8250.
    deck->TrackButton1Click(deck->TrackButtons[1]);
    EXPECT_EQ(deck->PlayPosition, 11);
    EXPECT_EQ(Readout(), QStringLiteral("11 00:00"));
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 7500 8250"));
    EXPECT_FALSE(deck->PreTrackTimer->isActive());
}

TEST_F(DeckTest, PickInRandomOrderWhileStoppedWaitsForPlay)
{
    InsertDisc(std::vector<int>(9, 10));
    Start();
    deck->RandomButtonClick(deck->RandomButton);
    deck->StopButtonClick(deck->StopButton);
    const quint8 position = deck->PlayPosition;
    platform.commands.clear();
    deck->TrackButton1Click(deck->TrackButtons[7]);
    EXPECT_TRUE(deck->DirectPick);
    // In random order a position is not a track number, so the pick leaves PlayPosition alone and
    // is held through DirectPick until Play.
    EXPECT_EQ(deck->PlayPosition, position);
    EXPECT_EQ(Readout(), QStringLiteral("07 00:00"));
    EXPECT_TRUE(platform.commands.isEmpty()) << "nothing plays";
    deck->PlayButtonClick(deck->PlayButton);
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 4500 5250"));
}

TEST_F(DeckTest, ATrackPageClosesWithTheDiscThatWentAway)
{
    InsertDisc(std::vector<int>(12, 10));
    Start();
    deck->TrackButton10Click(deck->TrackButton10);
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    // Without this the timer would go on blinking and later bring back buttons for a disc that is
    // gone.
    EXPECT_FALSE(deck->PreTrackTimer->isActive());
    EXPECT_EQ(deck->LTrack->color(), clAqua);
    EXPECT_TRUE(VisibleButtons(*deck).isEmpty());
}

TEST_F(DeckTest, APickWhilePausingIsWhatPlayStarts)
{
    struct Case {
        const char* name;
        bool random;
        std::function<void(TForm1&)> pick;
        QString shown;
        QString played; // 30-second tracks: track n starts at sector 2250 (n - 1)
    };
    const Case cases[] = {
        {"disc order", false, [](TForm1& d) { d.TrackButton1Click(d.TrackButtons[3]); }, "03", "Play 4500 6750"},
        {"random order", true, [](TForm1& d) { d.TrackButton1Click(d.TrackButtons[3]); }, "03", "Play 4500 6750"},
        {"page button", false, [](TForm1& d) { d.TrackButton10Click(d.TrackButton10); }, "10", "Play 20250 22500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deck.reset();
        InsertDisc(std::vector<int>(10, 30));
        Start();
        if (c.random)
            deck->RandomButtonClick(deck->RandomButton);
        // Five seconds of 75 sectors each, so the pause falls inside track 1 and a plain resume
        // would differ visibly from starting the picked track.
        Device().Advance(5 * 75);
        deck->PositionTimerActivate(deck->PositionTimer);
        deck->PositionTimerActivate(deck->PositionTimer);
        deck->PlayButtonClick(deck->PlayButton); // paused at 00:05
        c.pick(*deck);
        EXPECT_EQ(Readout(), c.shown + QStringLiteral(" 00:00"));
        deck->SkipNextButtonMouseDown(deck->SkipNextButton, Qt::LeftButton, {}, 8, 8);
        EXPECT_EQ(Readout(), c.shown + QStringLiteral(" 00:01")) << "the step is taken in the picked track";
        deck->SkipBackButtonClick(deck->SkipBackButton);
        deck->PlayButtonClick(deck->PlayButton);
        // Play must begin at the picked track's first sector, for track 3 at 2 * 2250 = 4500,
        // neither at the paused place in track 1 nor one second in at 4575.
        EXPECT_EQ(LastCommand(), c.played);
        EXPECT_EQ(Readout(), c.shown + QStringLiteral(" 00:00"));
        EXPECT_EQ(deck->PlayerState, psPlaying);
    }
}

TEST_F(DeckTest, APageTimingOutWhileStoppedShowsTheCurrentTrack)
{
    InsertDisc(std::vector<int>(12, 10));
    Start();
    deck->TrackButton1Click(deck->TrackButtons[3]);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer); // polls a position in track 3
    deck->StopButtonClick(deck->StopButton);
    deck->TrackButton10Click(deck->TrackButton10);
    // Sixteen ticks let the page time out without a pick, so the readout has to leave the page's
    // zero and find a track to show again.
    for (int tick = 0; tick < 16; ++tick)
        deck->PreTrackTimerTimer(deck->PreTrackTimer);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00")) << "the first track of the new order, not track 3";
}
