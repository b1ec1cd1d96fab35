/*
 * Takes the deck through discs coming and going on the fake platform. Removals and arrivals reach
 * it in two ways: the tray commands queue a report that waits for processEvents, while a direct
 * call of a CDEvents1 handler skips the queue. Several tests clear the recorded commands just
 * before the step in question, so an empty list afterwards shows that the deck asked nothing of
 * the drive.
 */
#include "DeckFixture.h"

#include <QCoreApplication>

TEST_F(DeckTest, EjectAndLoadAreReportedLaterAsRemovalAndArrival)
{
    InsertDisc({30, 40});
    Start();
    // The first press only stops the play; the second ejects.
    deck->StopButtonClick(deck->StopButton);
    deck->StopButtonClick(deck->StopButton);
    EXPECT_EQ(deck->PlayerState, psStopped) << "the report arrives after the handler";
    QCoreApplication::processEvents();
    EXPECT_EQ(deck->PlayerState, psNoDisc);
    EXPECT_EQ(deck->StopButton->toolTip(), QStringLiteral("Insert Disc"));

    deck->StopButtonClick(deck->StopButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));
}

TEST_F(DeckTest, RemovalWhilePlayingStopsTheReadoutAndHidesTheTrackButtons)
{
    InsertDisc({30, 40, 50});
    Start();
    // Ten seconds at 75 sectors each. The readout has to leave zero first, or the zeros expected
    // below would show nothing.
    Device().Advance(10 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    platform.RemoveDisc(QLatin1Char('D'));
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    EXPECT_FALSE(deck->PositionTimer->isActive());
    EXPECT_EQ(Readout(), QStringLiteral("00 00:00"));
    // isVisibleTo leaves the deck's own state out; isVisible would be false in any case, as the
    // window is never shown here.
    for (TMMXNumButton* b : deck->TrackButtons)
        EXPECT_FALSE(b->isVisibleTo(deck.get()));
    EXPECT_EQ(deck->TrayIcon1->ToolTip(), QStringLiteral("No Disc"));
}

TEST_F(DeckTest, ArrivalOfAnUnreadableDiscGivesNoDisc)
{
    Start();
    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D'));
    EXPECT_EQ(deck->PlayerState, psNoDisc);
    EXPECT_EQ(deck->StopButton->Face(), 3);
}

TEST_F(DeckTest, ReportsAndNoticesQueuedBeforeTheCloseAreIgnored)
{
    InsertDisc({30, 40});
    Start();
    deck->StopButtonClick(deck->StopButton);
    deck->StopButtonClick(deck->StopButton); // eject: the removal report is queued
    Device().CloseTray(); // and an arrival after it
    deck->close();
    platform.commands.clear();
    QCoreApplication::processEvents();
    deck->MMMciNotify(MCI_NOTIFY_SUCCESSFUL);
    EXPECT_TRUE(platform.commands.isEmpty());
    EXPECT_FALSE(deck->PositionTimer->isActive());
}

TEST_F(DeckTest, AnArrivalWhileADiscIsLoadedReloadsItFromTheFirstTrack)
{
    InsertDisc({30, 40});
    Start();
    // One handler serves both buttons and goes by its sender, so this is a Next, to track 2. The
    // reload must then ask for 0 to 2250, the 30 s of track 1 at 75 sectors each.
    deck->PrevButtonClick(deck->NextButton);
    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D'));
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));
}

TEST_F(DeckTest, ASkipHeldWhileTheDiscGoesDoesNotResumeAtTheRelease)
{
    InsertDisc({30});
    Start();
    deck->SkipNextButtonMouseDown(deck->SkipNextButton, Qt::LeftButton, {}, 8, 8);
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    platform.commands.clear();
    // The release handler also serves both skip buttons. With the disc still in, it would resume
    // the play that the press stopped.
    deck->SkipBackButtonMouseUp(deck->SkipNextButton, Qt::LeftButton, {}, 8, 8);
    EXPECT_TRUE(platform.commands.isEmpty());
    EXPECT_FALSE(deck->PositionTimer->isActive());
}

TEST_F(DeckTest, ATrackEndingAfterItsDiscWentAwayDoesNotAdvance)
{
    InsertDisc({30, 40});
    Start();
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    platform.commands.clear();
    FinishTrack(); // the device never heard of the removal and ends its range
    EXPECT_TRUE(platform.commands.isEmpty());
    EXPECT_EQ(deck->PlayerState, psNoDisc);
    EXPECT_FALSE(deck->PositionTimer->isActive());
}
