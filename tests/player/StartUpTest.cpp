/*
 * Takes the player deck from start-up to shut-down against a fake platform, for drives that are
 * loaded, empty, open, still being read or held by another program. Each test arranges the drive
 * first, since Start() already opens it and may play or even close the deck. The checks then read
 * the deck's state, the recorded device commands and the captured error boxes. For refused writes,
 * a folder takes the place of a file, and TRegistry reads back what was saved.
 */
#include "DeckFixture.h"
#include "StderrCapture.h"

#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

TEST_F(DeckTest, StartUpWithAnAudioDiscPlaysTheFirstTrackAtOnce)
{
    InsertDisc({30, 40, 50});
    Start();
    EXPECT_EQ(deck->PlayerState, psPlaying);
    // Play takes a start and an end in sectors, 75 to the second, so the 30-second first track
    // runs from 0 to 30 * 75 = 2250.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));
    EXPECT_EQ(deck->PlayButton->Face(), 2);
    EXPECT_EQ(deck->PlayButton->toolTip(), QStringLiteral("Pause"));
    EXPECT_EQ(deck->StopButton->Face(), 1);
    EXPECT_EQ(deck->StopButton->toolTip(), QStringLiteral("Stop"));
    EXPECT_EQ(deck->TrayIcon1->ToolTip(), QStringLiteral("Playing"));
    EXPECT_TRUE(deck->PositionTimer->isActive());
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DeckTest, StartUpWithAnEmptyDriveWaitsForADisc)
{
    Start();
    EXPECT_EQ(deck->PlayerState, psNone);
    EXPECT_EQ(deck->StopButton->Face(), 2);
    EXPECT_TRUE(deck->StopButton->toolTip().isEmpty());
    EXPECT_TRUE(deck->TrayIcon1->ToolTip().isEmpty());
    EXPECT_FALSE(deck->PlayButton->isEnabled());
    for (TMMXNumButton* b : deck->TrackButtons)
        EXPECT_FALSE(b->isVisibleTo(deck.get()));
    EXPECT_TRUE(deck->TextTimer->isActive()) << "the request for a disc scrolls";
    EXPECT_EQ(platform.commands, QStringList{QStringLiteral("Open D")});
}

TEST_F(DeckTest, ADiscWhoseTocIsStillBeingReadAtStartUpArrivesOnceReadAndPlays)
{
    InsertDisc({30, 40, 50});
    platform.DriveAt(QLatin1Char('D')).tocUnread = true;
    Start();
    EXPECT_EQ(deck->PlayerState, psNone);
    EXPECT_FALSE(deck->PlayButton->isEnabled());
    EXPECT_EQ(platform.commands, QStringList{QStringLiteral("Open D")});

    // The read is held back until here; the event loop then runs so that queued work reaches the
    // same deck before the checks.
    platform.FinishTocRead(QLatin1Char('D'));
    QCoreApplication::processEvents();
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));
    EXPECT_TRUE(deck->PlayButton->isEnabled());
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));
}

TEST_F(DeckTest, OneDiscLoadAsksForTheVolumeInformationOnce)
{
    InsertDisc({30, 40});
    Start();
    ASSERT_EQ(deck->PlayerState, psPlaying);
    EXPECT_EQ(platform.volumeReads, QStringList{QStringLiteral("D")}) << "at start-up";

    // Emptied so that the second check counts the arrival alone; otherwise the list would still
    // hold the start-up read.
    platform.volumeReads.clear();
    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D'));
    EXPECT_EQ(platform.volumeReads, QStringList{QStringLiteral("D")}) << "at an arrival";
}

TEST_F(DeckTest, HeldDriveShowsTheErrorBoxAndClosesInOrder)
{
    InsertDisc({30});
    platform.DriveAt(QLatin1Char('D')).heldElsewhere = true;
    Start();
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_EQ(errorBoxes[0],
        QStringLiteral("Quenda CD Player Error|CD-Audio Device not ready\n"
                       "or being used by another application\n"
                       "Close others CD-Audio Application\n"
                       "and restart Quenda CD Player again"));
    // Nothing here calls close(): Start() itself has run the shut-down to its end by this point.
    EXPECT_TRUE(deck->ShutDownDone());
    TRegistry key;
    key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), false);
    EXPECT_EQ(key.ReadString(QStringLiteral("Repeat")), QStringLiteral("1")) << "settings are saved on the way out";
}

TEST_F(DeckTest, ClosingWhilePlayingStopsTheDiscButPausedGetsNoStop)
{
    InsertDisc({30, 40});
    Start();
    deck->close();
    EXPECT_EQ(LastCommand(), QStringLiteral("Stop"));

    deck.reset();
    platform.commands.clear();
    Start();
    deck->PlayButtonClick(deck->PlayButton);
    ASSERT_EQ(deck->PlayerState, psPausing);
    // Cleared again after the pause, so the check below sees just what close() sends.
    platform.commands.clear();
    deck->close();
    EXPECT_FALSE(platform.commands.contains(QStringLiteral("Stop")));
}

TEST_F(DeckTest, CommandLineDriveReplacesTheSettingForThisRun)
{
    InsertDisc({30}, QLatin1Char('E'));
    Start({QStringLiteral("E:\\")});
    EXPECT_EQ(deck->Cdrom1->Drive(), QLatin1Char('E'));
    EXPECT_EQ(deck->PlayerState, psPlaying);
    deck->close();
    TRegistry key;
    key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), false);
    // Drive E came from the command line, so closing must leave no stored default that would carry
    // it into the next run.
    EXPECT_FALSE(key.ValueExists(QStringLiteral("Default Drive")));
}

TEST_F(DeckTest, AnUnwritableCatalogueIsReportedAndTheDeckStillClosesWithItsSettings)
{
    InsertDisc({30});
    // Started before the folder is made, so start-up meets no obstacle and the one box counted
    // below belongs to the close.
    Start();
    // A folder where the catalogue file should be: every write to it is refused.
    ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/Quenda/CDPlayer.ini")));
    deck->close();
    EXPECT_TRUE(deck->ShutDownDone());
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].endsWith(
        QStringLiteral("|Unable to write to ") + config.path() + QStringLiteral("/Quenda/CDPlayer.ini")))
        << qPrintable(errorBoxes[0]);
    TRegistry key;
    key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), false);
    EXPECT_EQ(key.ReadString(QStringLiteral("Repeat")), QStringLiteral("1")) << "the settings are still saved";
}

TEST_F(DeckTest, AnUnattendedShutDownTellsEachRefusedWriteOnStandardErrorAndShowsNoBox)
{
    InsertDisc({30});
    Start();
    const QString catalogue = config.path() + QStringLiteral("/Quenda/CDPlayer.ini");
    const QString settings = config.path() + QStringLiteral("/Quenda/CD Player.ini");
    ASSERT_TRUE(QDir().mkpath(catalogue));
    // mkpath() fails where a regular file already has the name, so a settings file left by
    // start-up must go first. The result is ignored because there may be no such file.
    QFile::remove(settings);
    ASSERT_TRUE(QDir().mkpath(settings));
    quenda_test::StderrCapture stderrCapture;
    deck->CloseUnattended();
    const QString said = stderrCapture.Text();
    EXPECT_TRUE(deck->ShutDownDone());
    EXPECT_TRUE(deck->isHidden());
    EXPECT_TRUE(errorBoxes.isEmpty()) << qPrintable(errorBoxes.join(QLatin1Char('\n')));
    for (const QString& file : {catalogue, settings}) {
        // Exactly one line per file: the catalogue's failure must not keep the settings from being
        // tried, and neither may be reported twice.
        const QString line = QStringLiteral("Quenda CD Player: Unable to write to %1: not a regular file\n").arg(file);
        EXPECT_EQ(said.count(line), 1) << qPrintable(said);
    }
}

TEST_F(DeckTest, AnUnattendedCloseWhileTheShutDownShowsABoxEndsWithoutRunningItTwice)
{
    InsertDisc({30});
    Start();
    const QString catalogue = config.path() + QStringLiteral("/Quenda/CDPlayer.ini");
    ASSERT_TRUE(QDir().mkpath(catalogue));
    // A termination signal while the box of the first refused write is up.
    int closes = 0;
    errorBoxHook = [this, &closes] {
        // Only the first box triggers the nested close, which runs inside the shut-down that
        // PowerButtonClick began; a later box would not start another.
        if (closes++ == 0)
            deck->CloseUnattended();
    };
    quenda_test::StderrCapture stderrCapture;
    deck->PowerButtonClick(deck->PowerButton);
    const QString said = stderrCapture.Text();
    EXPECT_EQ(errorBoxes.size(), 1);
    // The box already told of the refusal, so a message here would mean the nested call had tried
    // the write a second time.
    EXPECT_EQ(said.count(QStringLiteral("Unable to write to")), 0) << qPrintable(said);
    EXPECT_TRUE(deck->ShutDownDone());
    TRegistry key;
    key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), false);
    EXPECT_EQ(key.ReadString(QStringLiteral("Repeat")), QStringLiteral("1")) << "the settings are still saved";
}

TEST_F(DeckTest, ADeckThatNeverLoadedADiscStoresNoModeInTheCatalogue)
{
    InsertDisc({30});
    platform.DriveAt(QLatin1Char('D')).heldElsewhere = true;
    Start();
    // The held drive makes Start() shut the deck down without a disc, so the file would exist by
    // now if closing stored modes regardless.
    EXPECT_FALSE(QFile::exists(config.path() + QStringLiteral("/Quenda/CDPlayer.ini")));
}

TEST_F(DeckTest, ADriveWithItsTrayOpenAtStartUpWaitsForADisc)
{
    InsertDisc({30});
    platform.DriveAt(QLatin1Char('D')).trayOpen = true;
    Start();
    EXPECT_EQ(deck->PlayerState, psNone);
    EXPECT_FALSE(deck->PlayButton->isEnabled());
    // Unlike a held drive, an open tray is no error: the deck treats it like an empty one.
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DeckTest, ThePowerButtonClosesTheDeckThroughTheShutDown)
{
    InsertDisc({30});
    Start();
    deck->PowerButton->OnClick(deck->PowerButton);
    EXPECT_TRUE(deck->ShutDownDone());
    EXPECT_EQ(LastCommand(), QStringLiteral("Stop"));
}
