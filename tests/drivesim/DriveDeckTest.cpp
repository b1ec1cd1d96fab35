// The deck on simulated drives, on the real backend: drive D found as the system lists
// it, read through libcdio and paranoia, its tray moved from the deck and at the drive,
// and the tray menu's drives. The deck plays to the silent output: what reaches a sink
// is the end-to-end test's to hear.
#include "DriveLetGo.h"
#include "SimulatedDrives.h"

#include "platform/AudioCdSerial.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/discs/ImageDisc.h"
#include "platform/linux/media/PollingMediaMonitor.h"
#include "player/test.h"

#include "LinuxCdTest.h"
#include "StderrCapture.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <vector>

namespace {

using quenda_test::ScopedEnv;
using quenda_test::SimulatedDrives;

constexpr int kWaitMs = 20000;

// What the deck knows of its disc once it plays it.
struct DiscSeen {
    QString section;
    int tracks = 0;
    std::vector<quint32> lengths; // MSF, track by track
    QString artist;
    QString title;
    std::vector<QString> trackNames;
    bool operator==(const DiscSeen&) const = default;
};

void PrintTo(const DiscSeen& d, std::ostream* out)
{
    *out << "section " << d.section.toStdString() << ", " << d.tracks << " tracks, \"" << d.artist.toStdString()
         << "\" / \"" << d.title.toStdString() << "\"";
}

class DriveDeck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SimulatedDrives::Loaded())
            GTEST_SKIP() << SimulatedDrives::NotLoaded();
    }

    QString MakeDisc(const QString& name, const QStringList& options)
    {
        const QString cue = discs_.Make(name, options);
        EXPECT_FALSE(cue.isEmpty()) << discs_.Error().toStdString();
        return cue;
    }

    std::unique_ptr<TForm1> StartDeck(platform::Platform& system, const QStringList& arguments = {})
    {
        return std::make_unique<TForm1>(TDeckEnvironment{system, arguments,
            [this](const QString&, const QString& text) { boxes_.push_back(text); }});
    }

    static bool Plays(const TForm1& deck, int tracks)
    {
        return deck.PlayerState == psPlaying && deck.TrackCount == tracks;
    }

    // Waits for the disc's CD-Text, read off the UI thread, and takes what the deck shows of the disc.
    static DiscSeen Seen(TForm1& deck)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !deck.CdTextName(0).isEmpty(); }, kWaitMs)) << "the CD-Text";
        DiscSeen seen{deck.DiscSection, deck.TrackCount, {}, deck.CdTextArtist(), deck.CdTextName(0), {}};
        for (quint8 t = 1; t <= deck.TrackCount; ++t) {
            seen.lengths.push_back(deck.CDAction1->GetTrackLength(t));
            seen.trackNames.push_back(deck.CdTextName(t));
        }
        return seen;
    }

    static QString SerialOf(const QString& cue)
    {
        const platform::os::ImageOpening image = platform::os::OpenImageDisc(cue);
        return image.disc ? SerialToString(platform::AudioCdSerial(image.disc->TableOfContents())) : QString();
    }

    static QString FirstTrackName(const QString& cue)
    {
        const platform::os::ImageOpening image = platform::os::OpenImageDisc(cue);
        return image.disc ? image.disc->Text().tracks[1] : QString();
    }

    QString CatalogueText() const
    {
        QFile file(config_.filePath(QStringLiteral("Quenda/CDPlayer.ini")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    ScopedEnv audio_{"QUENDA_AUDIO", QByteArray("null")};
    ScopedEnv settings_{"GSETTINGS_BACKEND", QByteArray("memory")};
    QTemporaryDir config_;
    ScopedEnv home_{"XDG_CONFIG_HOME", config_.path().toUtf8()};
    quenda_test::DiscFolder discs_;
    SimulatedDrives drives_;
    QStringList boxes_; // the texts of the error boxes shown
};

TEST_F(DriveDeck, StartedWithoutArgumentDriveDPlaysItsDiscAsTheImageOfIt)
{
    const QString cue = MakeDisc(QStringLiteral("named"),
        {"--tracks", "3", "--seconds", "4,6,5", "--title", "Drive Title", "--artist", "Drive Artist"});
    drives_.Add("sr0", cue);

    DiscSeen fromDrive;
    {
        // The drives as the system lists them: drive D is the simulated /dev/sr0.
        platform::LinuxPlatform system;
        const std::unique_ptr<TForm1> deck = StartDeck(system);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 3); }, kWaitMs)) << "drive D plays at the start";
        EXPECT_EQ(deck->Cdrom1->Drive().toUpper(), QLatin1Char('D'));
        EXPECT_EQ(deck->PlayOrder[deck->PlayPosition], 1);
        fromDrive = Seen(*deck);
        deck->close();
    }
    EXPECT_TRUE(CatalogueText().contains(QStringLiteral("[%1]").arg(fromDrive.section)))
        << "the disc's section is written at exit:\n"
        << CatalogueText().toStdString();

    DiscSeen fromImage;
    {
        platform::LinuxPlatform system(QStringList{});
        const std::unique_ptr<TForm1> deck = StartDeck(system, {cue});
        ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 3); }, kWaitMs)) << "the image plays";
        fromImage = Seen(*deck);
        deck->close();
    }
    EXPECT_EQ(fromDrive, fromImage) << "identity, TOC, lengths and CD-Text";
    EXPECT_EQ(fromDrive.section, SerialOf(cue));
    EXPECT_EQ(fromDrive.title, QStringLiteral("Drive Title"));
    EXPECT_EQ(fromDrive.lengths.size(), 3u);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
}

TEST_F(DriveDeck, TheDecksEjectAndLoadOpenAndCloseTheTray)
{
    drives_.Add("sr0", MakeDisc(QStringLiteral("disc"), {"--tracks", "2", "--seconds", "4"}));
    platform::LinuxPlatform system;
    const std::unique_ptr<TForm1> deck = StartDeck(system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs));

    deck->StopButton->OnClick(deck->StopButton);
    ASSERT_EQ(deck->PlayerState, psStopped);
    ASSERT_EQ(deck->StopButton->Face(), 2) << "Stopped: the button ejects";
    deck->StopButton->OnClick(deck->StopButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drives_.State("sr0").trayOpen; }, kWaitMs)) << "the tray opens";
    ASSERT_TRUE(QTest::qWaitFor([&] { return deck->PlayerState == psNoDisc; }, kWaitMs)) << "the disc's removal";
    EXPECT_EQ(deck->StopButton->Face(), 3);
    EXPECT_EQ(deck->StopButton->toolTip(), QStringLiteral("Insert Disc"));
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Please insert an Audio Disc"));

    deck->StopButton->OnClick(deck->StopButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !drives_.State("sr0").trayOpen; }, kWaitMs)) << "the tray closes";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs)) << "the disc arrives and plays";
    deck->close();
}

TEST_F(DriveDeck, AnEjectAndASwapAtTheDriveAreFollowedWithinThePollingPeriod)
{
    const QString first = MakeDisc(QStringLiteral("first"), {"--tracks", "2", "--seconds", "4"});
    const QString second = MakeDisc(QStringLiteral("second"),
        {"--tracks", "5", "--seconds", "4", "--title", "Second Disc", "--artist", "Second Artist"});
    drives_.Add("sr0", first);
    platform::LinuxPlatform system;
    const std::unique_ptr<TForm1> deck = StartDeck(system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs));
    const QString firstSection = deck->DiscSection;
    // A report is due within a poll and its status query; the deck's handlers follow at once.
    constexpr qint64 kNoticedMs = 3 * platform::os::PollingMediaMonitor::kPollIntervalMs;

    QElapsedTimer clock;
    clock.start();
    drives_.Eject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deck->PlayerState == psNoDisc; }, kWaitMs)) << "the removal";
    EXPECT_LE(clock.elapsed(), kNoticedMs);
    EXPECT_FALSE(deck->PositionTimer->isActive());
    EXPECT_FALSE(deck->TrackButtons[1]->isVisible());
    EXPECT_EQ(deck->TextLineText(), QStringLiteral("Please insert an Audio Disc"));
    EXPECT_EQ(deck->DiscSection, firstSection) << "kept until the next disc loads";

    // A swap by hand leaves the tray open longer than a poll: the drive is seen empty
    // before the new disc is in (the deck may have gone to No Disc at once, through the
    // play that failed as the disc went).
    QTest::qWait(2 * platform::os::PollingMediaMonitor::kPollIntervalMs);
    clock.restart();
    drives_.Insert(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 5); }, kWaitMs)) << "the new disc arrives and plays";
    EXPECT_LE(clock.elapsed(), kNoticedMs);
    EXPECT_EQ(deck->DiscSection, SerialOf(second)) << "the new disc's identity";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return deck->TextLineText() == QStringLiteral("Track 1 ") + FirstTrackName(second); }, kWaitMs))
        << "the new disc's names: " << deck->TextLineText().toStdString();
    EXPECT_EQ(deck->DiscTitle(), QStringLiteral("Second Disc"));
    deck->close();
}

TEST_F(DriveDeck, TheDriveMenuListsBothDrivesByModelAndMovesTheDeckToTheOther)
{
    drives_.Add("sr0", MakeDisc(QStringLiteral("one"), {"--tracks", "2", "--seconds", "4"}),
        [](drivesim::DriveConfig& c) { c.product = "First Drive"; });
    drives_.Add("sr1", MakeDisc(QStringLiteral("two"), {"--tracks", "4", "--seconds", "4"}),
        [](drivesim::DriveConfig& c) { c.product = "Second Drive"; });
    platform::LinuxPlatform system;
    const std::unique_ptr<TForm1> deck = StartDeck(system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs));

    deck->DriveMenuPopup();
    const QList<QAction*> items = deck->DriveMenu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("D:  QUENDA First Drive"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("E:  QUENDA Second Drive"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());

    items[1]->trigger();
    EXPECT_EQ(deck->Cdrom1->Drive().toUpper(), QLatin1Char('E'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 4); }, kWaitMs)) << "the other drive's disc plays";
    deck->DriveMenuPopup();
    EXPECT_TRUE(deck->DriveMenu->actions()[1]->isChecked());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    deck->close();
}

TEST_F(DriveDeck, PlayPressedWhileTheTrayOpensFindsNoDisc)
{
    // A Play before the eject has run must not have the reader take the disc again: the
    // kernel refuses to eject a drive that is open twice, and the disc leaving under the
    // reader would be reported as sectors that could not be read.
    drives_.Add("sr0", MakeDisc(QStringLiteral("disc"), {"--tracks", "2", "--seconds", "20"}),
        [](drivesim::DriveConfig& c) { c.slowMs = 40; });
    platform::LinuxPlatform system;
    std::unique_ptr<TForm1> deck = StartDeck(system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deck->CDAction1->GetPosition() >> 16 != 0; }, kWaitMs)) << "it plays";

    quenda_test::StderrCapture errors;
    deck->StopButton->OnClick(deck->StopButton);
    deck->StopButton->OnClick(deck->StopButton);
    deck->PlayButton->OnClick(deck->PlayButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drives_.State("sr0").trayOpen; }, kWaitMs)) << "the tray opens";
    EXPECT_TRUE(QTest::qWaitFor([&] { return deck->PlayerState == psNoDisc; }, kWaitMs)) << "the disc's removal";
    EXPECT_EQ(deck->StopButton->Face(), 3);
    deck->close();
    deck.reset();
    // The reader names what it lost by the time it lets go of the drive.
    ASSERT_TRUE(quenda_test::WaitUntilDriveLetGo("/dev/sr0", kWaitMs));
    EXPECT_EQ(errors.Text().toStdString(), "");
}

TEST_F(DriveDeck, AnEjectTheDriveRefusesLeavesTheDiscAsItWas)
{
    drives_.Add("sr0", MakeDisc(QStringLiteral("disc"), {"--tracks", "2", "--seconds", "4"}));
    platform::LinuxPlatform system;
    const std::unique_ptr<TForm1> deck = StartDeck(system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs));
    deck->StopButton->OnClick(deck->StopButton);
    ASSERT_EQ(deck->PlayerState, psStopped);

    // Another program has the drive open, so the kernel refuses the eject, and libcdio's
    // own way is refused too: the node does not open for writing.
    const int holder = open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    drives_.Change("sr0", [](drivesim::DriveConfig& c) { c.denied = true; });
    deck->StopButton->OnClick(deck->StopButton);
    EXPECT_EQ(deck->CDAction1->GetMode(), MCI_MODE_OPEN) << "the tray is on its way";
    EXPECT_TRUE(QTest::qWaitFor([&] { return deck->CDAction1->GetMode() != MCI_MODE_OPEN; }, kWaitMs))
        << "the refused eject leaves the drive with its disc";
    EXPECT_FALSE(drives_.State("sr0").trayOpen);
    EXPECT_FALSE(QTest::qWaitFor([&] { return deck->PlayerState != psStopped; }, 2000))
        << "the disc that stayed is not announced as one that arrived";
    EXPECT_EQ(deck->StopButton->Face(), 2);
    close(holder);
    deck->close();
}

TEST_F(DriveDeck, ADriveLeftAMomentAgoOpensAgainWhileItsLastReadEnds)
{
    // Drive D's reads take long: when the deck comes back to it, the read it left in is still on.
    drives_.Add("sr0", MakeDisc(QStringLiteral("slow"), {"--tracks", "2", "--seconds", "20"}),
        [](drivesim::DriveConfig& c) { c.slowMs = 1500; });
    drives_.Add("sr1", MakeDisc(QStringLiteral("other"), {"--tracks", "4", "--seconds", "4"}));
    platform::LinuxPlatform system;
    const std::unique_ptr<TForm1> deck = StartDeck(system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs));

    // Back at once, as a person who picked the wrong drive does.
    deck->DriveMenuClick(QLatin1Char('E'));
    deck->DriveMenuClick(QLatin1Char('D'));
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    EXPECT_EQ(deck->Cdrom1->Drive().toUpper(), QLatin1Char('D'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Plays(*deck, 2); }, kWaitMs)) << "drive D's disc plays again";
    deck->close();
}

} // namespace
