#include "DeckFixture.h"

#include <QCoreApplication>

TEST_F(DeckTest, EjectAndLoadAreReportedLaterAsRemovalAndArrival)
{
    InsertDisc({30, 40});
    Start();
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
    Device().Advance(10 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    platform.RemoveDisc(QLatin1Char('D'));
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    EXPECT_FALSE(deck->PositionTimer->isActive());
    EXPECT_EQ(Readout(), QStringLiteral("00 00:00"));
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
