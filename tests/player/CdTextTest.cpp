// CD-Text names a disc that the catalogue does not: on the text line, in the
// media metadata and for the names editor, without writing to the catalogue.

#include "DeckFixture.h"

#include "DialogSupport.h"
#include "player/FSetName.h"

#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QFile>

namespace {

// Track 2 is left out on purpose, so that one disc shows both a name from the CD-Text and the
// fallback for a track without one.
platform::CdText DemoText()
{
    return {QStringLiteral("The Band"), QStringLiteral("The Album"),
        {{1, QStringLiteral("Opening")}, {3, QStringLiteral("Closing")}}};
}

// The text is read asynchronously: between Start and Deliver a test sees the deck without the
// names, and after Deliver with them. Several tests act in that gap.
class CdTextTest : public DeckTest {
protected:
    void InsertNamedDisc()
    {
        InsertDisc({30, 40, 50});
        // Attached to the drive once the disc is in, and before Start, which asks for it.
        platform.DriveAt('D').cdText = DemoText();
    }
    // The platform's answer arrives through the event queue.
    static void Deliver() { QCoreApplication::processEvents(); }
};

TEST_F(CdTextTest, NamesAnUnlistedDiscOnTheTextLine)
{
    InsertNamedDisc();
    Start();
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 1 No Name")) << "until the text has been read";
    Deliver();
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 1 Opening"));
    EXPECT_EQ(Cells(*deck), Glyphs("TRACK 1 OPENING"));
    EXPECT_EQ(deck->TextX, deck->TextBox->width()) << "shown again from the right edge";

    // The sender gives the direction, so this goes forward to track 2.
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 2 No Name")) << "a track the CD-Text leaves out";
    deck->StopButtonClick(deck->StopButton);
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Artist The Band  Title The Album"));
    // Three lines have been shown by now, all from the one reading.
    EXPECT_EQ(platform.cdTextReads, QStringList{"D"}) << "read once for the disc";
    EXPECT_FALSE(QFile::exists(CatalogueFileName())) << "nothing is written to the catalogue";
}

TEST_F(CdTextTest, CatalogueNamesWinNameByName)
{
    InsertNamedDisc();
    Start();
    // Written after Start, because the section name comes from the deck, and before Deliver, so
    // both sources are there when the lines are shown.
    TIniFile catalogue(CatalogueFileName());
    // Track keys count from zero: "0" is track 1.
    catalogue.WriteString(deck->DiscSection, "0", "My First");
    catalogue.WriteString(deck->DiscSection, "artist", "");
    // The raw bytes are kept for the end of the test, so even a rewrite with equal names but
    // another layout would be noticed.
    const QByteArray before = [] {
        QFile f(CatalogueFileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Deliver();
    deck->ShowTrackName(1);
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 1 My First"));
    // The catalogue has no entry for this track, so its name comes from the CD-Text, although
    // track 1 on the same disc does not.
    deck->ShowTrackName(3);
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 3 Closing"));
    deck->ShowDiscTitle();
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Artist   Title The Album"))
        << "an empty catalogue name is still a name";

    QFile after(CatalogueFileName());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(CdTextTest, EditorPrefillNamesAndMetadataComeFromTheSameText)
{
    InsertNamedDisc();
    Start();
    Deliver();
    EXPECT_EQ(deck->CdTextArtist(), QStringLiteral("The Band"));
    // Index 0 is the album; the tracks count from 1.
    EXPECT_EQ(deck->CdTextName(0), QStringLiteral("The Album"));
    EXPECT_EQ(deck->CdTextName(3), QStringLiteral("Closing"));
    EXPECT_EQ(deck->CdTextName(2), QString());
    EXPECT_EQ(deck->TrackName(1), std::optional<QString>("Opening"));
    // A missing name differs by call: CdTextName gives an empty string, TrackName gives no value.
    EXPECT_EQ(deck->TrackName(2), std::nullopt);
}

TEST_F(CdTextTest, TheEditorOffersTheDiscsNamesAndOnlyOkStoresThem)
{
    InsertNamedDisc();
    Start();
    Deliver();
    // Run in both dialogs below: the second has to offer the same names after the first was
    // cancelled.
    const auto offered = [](TSetNameForm& editor) {
        EXPECT_EQ(editor.Edit1->text(), QStringLiteral("The Band"));
        EXPECT_EQ(editor.Edit2->text(), QStringLiteral("The Album"));
        EXPECT_EQ(editor.ListView1->item(0)->text(), QStringLiteral("[1]\rOpening"));
        EXPECT_EQ(editor.ListView1->item(1)->text(), QStringLiteral("[2]\rNo Name"));
        EXPECT_EQ(editor.ListView1->item(2)->text(), QStringLiteral("[3]\rClosing"));
    };
    // Set up before the click, because SetNameButtonClick does not return until the dialog is
    // closed.
    WhenModal<TSetNameForm>([&](TSetNameForm& editor) {
        offered(editor);
        editor.Button2->click();
    });
    deck->SetNameButtonClick(deck->SetNameButton);
    EXPECT_FALSE(TIniFile(CatalogueFileName()).SectionExists(deck->DiscSection)) << "Cancel stores nothing";

    WhenModal<TSetNameForm>([&](TSetNameForm& editor) {
        offered(editor);
        // Nothing has been edited, and a click on a disabled button has no effect, so OK is
        // enabled by hand.
        editor.Button1->setEnabled(true);
        editor.Button1->click();
    });
    deck->SetNameButtonClick(deck->SetNameButton);
    const TIniFile catalogue(CatalogueFileName());
    EXPECT_EQ(catalogue.ReadString(deck->DiscSection, "artist", "<missing>"), QStringLiteral("The Band"));
    // Key "2" is track 3. The default "<missing>" tells an absent key from a stored name.
    EXPECT_EQ(catalogue.ReadString(deck->DiscSection, "2", "<missing>"), QStringLiteral("Closing"));
}

TEST_F(CdTextTest, SettingZeroTurnsItOff)
{
    InsertNamedDisc();
    {
        // The setting must be in the store before Start. The block ends the key's life before the
        // deck is created.
        TRegistry key;
        key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), true);
        key.WriteString(QStringLiteral("CD-Text"), QStringLiteral("0"));
        key.CloseKey();
    }
    Start();
    Deliver();
    EXPECT_FALSE(deck->UseCdText);
    // Turned off, the deck does not even ask the drive, so there is no late answer to ignore.
    EXPECT_TRUE(platform.cdTextReads.isEmpty());
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 1 No Name"));
    EXPECT_EQ(deck->CdTextName(1), QString());
}

TEST_F(CdTextTest, ALateAnswerChangesOnlyTheLineItWasFor)
{
    InsertNamedDisc();
    Start();
    // The disc goes before its text arrives: the No Disc line stays.
    deck->StopButtonClick(deck->StopButton);
    deck->StopButtonClick(deck->StopButton);
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    // The answer for the removed disc can arrive now and must not replace the line about the
    // missing disc.
    Deliver();
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Please insert an Audio Disc"));

    // Another disc comes: its own text is read, the first one's is not used for it.
    platform.InsertDisc('D', {platform::fake::MakeToc({20, 20}), 0});
    // Artist and album are empty here, and track 1 has a name unlike the first disc's "Opening",
    // so a mix-up would show.
    platform.DriveAt('D').cdText = platform::CdText{{}, {}, {{1, QStringLiteral("Other")}}};
    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D'));
    Deliver();
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Track 1 Other"));
    // One reading for each disc: the second does not reuse the first one's answer.
    EXPECT_EQ(platform.cdTextReads.size(), 2);
}

} // namespace
