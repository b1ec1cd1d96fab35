// The tray menu's Drive submenu on the fake platform: what it lists, and a pick
// that moves the deck to another drive as a start with that drive would.

#include "DeckFixture.h"

#include <QDir>
#include <QFile>

#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/SettingsStore.h"

namespace {

// Adds helpers that work the submenu by its actions, so a pick takes the same path through the
// deck as a user's choice.
class DriveMenuTest : public DeckTest {
protected:
    // The cast is unchecked; it holds because the fixture's platform is the fake one. Tests need
    // the fake type to add images and model names.
    platform::fake::FakeDriveTable& Table() { return static_cast<platform::fake::FakeDriveTable&>(platform.Drives()); }

    // The menu is never opened on screen, so aboutToShow is emitted by hand to bring the items up
    // to date before they are read. A checked item is marked with "* ".
    QStringList Items()
    {
        deck->DriveMenu->aboutToShow();
        QStringList items;
        for (QAction* a : deck->DriveMenu->actions())
            items << (a->isChecked() ? QStringLiteral("* ") : QString()) + a->text();
        return items;
    }

    // The index counts the listed drives from 0, so with drives D and E, 1 picks E. An index past
    // the end fails inside at().
    void Pick(int index)
    {
        deck->DriveMenu->aboutToShow();
        deck->DriveMenu->actions().at(index)->trigger();
    }

    // Opens the settings anew at each call, so it sees what the deck has written by then. A drive
    // that was never stored reads as an empty text.
    static QString StoredDrive()
    {
        TRegistry key;
        key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), false);
        return key.ReadString(QStringLiteral("Default Drive"));
    }
};

TEST_F(DriveMenuTest, ListsDrivesWithModelsAndImagesWithNamesTheDecksChecked)
{
    // Naming a drive is enough to put it in the fake's table, here without a disc or a model, so
    // its item is the bare letter.
    platform.DriveAt('E');
    Table().models['D'] = QStringLiteral("HL-DT-ST DVDRAM GH24NSD1");
    Table().Add({QLatin1Char('F'), QStringLiteral("/music/Rock & Roll.cue"), true});
    Start({QStringLiteral("E")});
    // An image is listed by its file name without the folder. The ampersand is doubled because Qt
    // takes a single one in an action's text as a shortcut mark.
    EXPECT_EQ(Items(), (QStringList{"D:  HL-DT-ST DVDRAM GH24NSD1", "* E:", "F:  Rock && Roll.cue"}));
    EXPECT_EQ(deck->PopupMenu1->actions().indexOf(deck->DriveMenu->menuAction()),
        deck->PopupMenu1->actions().indexOf(deck->N1) - 1)
        << "after Balloon, before the separator";
}

TEST_F(DriveMenuTest, PickingADriveStopsThePlayAndLoadsItsDisc)
{
    InsertDisc({30, 40});
    InsertDisc({20, 20, 20}, QLatin1Char('E'));
    Start();
    // The section name belongs to the loaded disc and changes with the pick, so it is kept here to
    // look up the first disc's entry afterwards.
    const QString firstDisc = deck->DiscSection;
    deck->RandomButtonClick(deck->RandomButton);
    platform.commands.clear();

    Pick(1);
    // The old drive is stopped and closed before the new one is opened.
    EXPECT_EQ(platform.commands.mid(0, 3), (QStringList{"Stop", "Close", "Open E"}));
    EXPECT_EQ(deck->Cdrom1->Drive(), QLatin1Char('E'));
    EXPECT_EQ(deck->TrackCount, 3);
    EXPECT_NE(deck->DiscSection, firstDisc);
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_TRUE(LastCommand().startsWith(QStringLiteral("Play "))) << LastCommand().toStdString();
    EXPECT_EQ(StoredDrive(), QStringLiteral("E"));
    // The default of 1 differs from the expected 2, so a missing entry cannot pass for a stored
    // one.
    EXPECT_EQ(TIniFile(CatalogueFileName()).ReadInteger(firstDisc, "Random Mode", 1), 2)
        << "the left disc's order mode is kept, as at exit";
    EXPECT_EQ(Items(), (QStringList{"D:", "* E:"}));

    // A disc event of the drive left behind is no longer the deck's.
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    EXPECT_EQ(deck->PlayerState, psPlaying);
}

TEST_F(DriveMenuTest, ThePickedDrivesDiscLoadAsksForItsVolumeInformationOnce)
{
    InsertDisc({30, 40});
    InsertDisc({20, 20, 20}, QLatin1Char('E'));
    Start();
    // Drops the reads made by the start, so that only those of the pick are counted.
    platform.volumeReads.clear();
    Pick(1);
    ASSERT_EQ(deck->PlayerState, psPlaying);
    EXPECT_EQ(platform.volumeReads.count(QStringLiteral("E")), 1) << platform.volumeReads.join(' ').toStdString();
}

TEST_F(DriveMenuTest, RefusedWritesAreShownAndTheDeckStillMovesToThePickedDrive)
{
    InsertDisc({30, 40});
    InsertDisc({20, 20, 20}, QLatin1Char('E'));
    Start();
    // Folders where the catalogue and the settings should be: both writes are refused.
    ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/Quenda/CDPlayer.ini")));
    const QString settings = config.path() + QStringLiteral("/Quenda/CD Player.ini");
    // Where a settings file already exists, mkpath could not make a folder of that name. The
    // result is not checked, since there may be no file yet.
    QFile::remove(settings);
    ASSERT_TRUE(QDir().mkpath(settings));
    Pick(1);
    EXPECT_EQ(deck->Cdrom1->Drive(), QLatin1Char('E'));
    EXPECT_EQ(deck->TrackCount, 3);
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_TRUE(LastCommand().startsWith(QStringLiteral("Play "))) << LastCommand().toStdString();
    // One box for each refused write, and neither keeps the new disc from loading.
    ASSERT_EQ(errorBoxes.size(), 2);
    // The fixture joins caption and text with a bar, so this matches the start of the text.
    EXPECT_TRUE(errorBoxes[0].contains(QStringLiteral("|Unable to write to ") + config.path()))
        << qPrintable(errorBoxes[0]);
    EXPECT_TRUE(errorBoxes[1].contains(QStringLiteral("|Unable to write to ") + config.path()))
        << qPrintable(errorBoxes[1]);
}

TEST_F(DriveMenuTest, AnEmptyDriveWaitsForADisc)
{
    InsertDisc({30, 40});
    platform.DriveAt('E');
    Start();
    Pick(1);
    EXPECT_EQ(deck->PlayerState, psNoDisc);
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Please insert an Audio Disc"));
    EXPECT_EQ(deck->StopButton->Face(), 3);
    EXPECT_FALSE(deck->PositionTimer->isActive());
    EXPECT_FALSE(deck->PlayButton->isEnabled());
}

TEST_F(DriveMenuTest, ABusyDriveIsRefusedAndTheDeckStaysOnItsOwn)
{
    InsertDisc({30, 40});
    InsertDisc({20}, QLatin1Char('E'));
    // The fake then refuses to open drive E, although its disc is readable.
    platform.DriveAt('E').heldElsewhere = true;
    Start();
    Pick(1);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].startsWith(QStringLiteral("Quenda CD Player Error|CD-Audio Device not ready")));
    EXPECT_EQ(deck->Cdrom1->Drive(), QLatin1Char('D'));
    // Drive E's disc has one track, so 2 shows that the first disc is still the loaded one.
    EXPECT_EQ(deck->TrackCount, 2);
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_FALSE(deck->ShutDownDone()) << "a refused pick does not end the player";
    // The start stores no drive either, so an empty value means that the refused pick wrote
    // nothing.
    EXPECT_TRUE(StoredDrive().isEmpty());
}

TEST_F(DriveMenuTest, AnImageIsStoredByItsPath)
{
    Table().Add({QLatin1Char('E'), QStringLiteral("/music/Demo.cue"), true});
    platform.InsertDisc('E', {platform::fake::MakeToc({20, 20}), 0});
    Start();
    Pick(1);
    // A real drive is stored by its letter, an image by its full path, though the menu shows only
    // the file name.
    EXPECT_EQ(StoredDrive(), QStringLiteral("/music/Demo.cue"));
    EXPECT_EQ(deck->PlayerState, psPlaying);
}

TEST_F(DriveMenuTest, PickingTheDecksOwnDriveChangesNothing)
{
    InsertDisc({30, 40});
    Start();
    // Comparing the whole list catches even a stop and reopen that would end in the same state.
    const QStringList before = platform.commands;
    Pick(0);
    EXPECT_EQ(platform.commands, before);
    EXPECT_EQ(deck->PlayerState, psPlaying);
}

} // namespace
