// The MPRIS2 adaptors on a deck of the fake platform: each method reaches the
// deck's handler, the properties follow the deck, and changes are announced.

#include "DeckFixture.h"

#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "player/desktop/Mpris.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

#include <limits>

namespace {

// Fixture that puts the adaptors on a started deck and records what they signal. The tests drive
// the deck from either side, through the adaptors or through its own button handlers, and then
// compare deck, device commands and recorded signals.
class MprisTest : public DeckTest {
protected:
    // Needs a running deck, since TMpris is built on *deck, so each test calls Start() first.
    // Tests that want a disc insert it before that, and the deck is then already playing when the
    // adaptors appear.
    void StartMpris()
    {
        mpris = std::make_unique<TMpris>(*deck);
        player = mpris->findChild<TMprisPlayerAdaptor*>();
        root = mpris->findChild<TMprisRootAdaptor*>();
        ASSERT_TRUE(player && root);
        // QVariantMap::insert merges, so a key keeps the last value announced for it until a test
        // clears the map. A check made after announced.clear() therefore sees just the changes
        // caused by the steps in between.
        QObject::connect(mpris.get(), &TMpris::PropertiesChanged,
            [this](const QString& interfaceName, const QVariantMap& changed) {
                EXPECT_EQ(interfaceName, QStringLiteral("org.mpris.MediaPlayer2.Player"));
                announced.insert(changed);
            });
        // Positions are in microseconds, so 00:15 arrives as 15'000'000. The list keeps every
        // signal in order, which lets a test count jumps as well as check where they went.
        QObject::connect(player, &TMprisPlayerAdaptor::Seeked, [this](qlonglong position) { seeks << position; });
    }

    // A method as the bus calls it: by name, through the adaptor's meta-object.
    void Call(const char* method) { ASSERT_TRUE(QMetaObject::invokeMethod(player, method)); }
    // Reads by name through the meta-object, as Call does for methods. An unknown name would give
    // an invalid QVariant, which converts to false, 0 or an empty string instead of failing by
    // itself.
    QVariant Get(const char* name) const { return player->property(name); }
    QVariantMap Metadata() const { return Get("Metadata").toMap(); }

    // Owns the adaptors. The two raw pointers below are found among its child objects, so they
    // must not be deleted here or used after mpris is gone.
    std::unique_ptr<TMpris> mpris;
    TMprisPlayerAdaptor* player = nullptr;
    TMprisRootAdaptor* root = nullptr;
    QVariantMap announced;
    QList<qlonglong> seeks;
};

TEST_F(MprisTest, RootInterfaceNamesThePlayer)
{
    Start();
    StartMpris();
    EXPECT_EQ(root->property("Identity").toString(), QStringLiteral("Quenda CD Player"));
    EXPECT_EQ(root->property("DesktopEntry").toString(), QStringLiteral("quenda-cd-player"));
    EXPECT_TRUE(root->property("CanQuit").toBool());
    EXPECT_TRUE(root->property("CanRaise").toBool());
    EXPECT_FALSE(root->property("HasTrackList").toBool());
}

TEST_F(MprisTest, WithoutADiscTheDeckIsStoppedAndOffersNothing)
{
    Start();
    StartMpris();
    EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(Metadata().isEmpty());
    for (const char* can : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_FALSE(Get(can).toBool()) << can;
    // CanControl stays true without a disc, unlike the five abilities checked above.
    EXPECT_TRUE(Get("CanControl").toBool());

    // The whole command list is compared and not just its last entry, so a repeat of the latest
    // command would be noticed too.
    const QStringList before = platform.commands;
    for (const char* method : {"Play", "PlayPause", "Next", "Previous", "Stop"})
        Call(method);
    EXPECT_EQ(platform.commands, before) << "disabled buttons: no device command, and Stop does not load the tray";
}

TEST_F(MprisTest, MethodsGoThroughTheDeckButtons)
{
    // The numbers are track lengths in seconds, and the device counts 75 frames to the second. The
    // tracks here start at frames 0, 2250 and 5250.
    InsertDisc({30, 40, 50});
    Start();
    StartMpris();
    EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Playing"));

    // The deck's own play button toggles between playing and pausing, while the bus has separate
    // Play and Pause methods. Each of them therefore has to leave the deck alone when it is
    // already in the wanted state; PlayPause is the one that toggles.
    Call("Play");
    EXPECT_EQ(deck->PlayerState, psPlaying) << "Play while playing does not pause";
    Call("Pause");
    EXPECT_EQ(deck->PlayerState, psPausing);
    EXPECT_EQ(LastCommand(), QStringLiteral("Pause"));
    Call("Pause");
    EXPECT_EQ(deck->PlayerState, psPausing) << "Pause while paused does not resume";
    Call("PlayPause");
    EXPECT_EQ(deck->PlayerState, psPlaying);

    Call("Next");
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00"));
    // Track 2 runs from 30 * 75 = 2250 to (30 + 40) * 75 = 5250. The second number in a Play
    // command is the frame where the track ends.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 5250"));
    Call("Previous");
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));

    // On a stopped deck the stop button opens the tray, so Stop may press it just once. The last
    // device command still being "Stop" after the second call shows that no eject followed.
    Call("Stop");
    EXPECT_EQ(deck->PlayerState, psStopped);
    Call("Stop");
    EXPECT_EQ(LastCommand(), QStringLiteral("Stop")) << "a second Stop must not eject";
    Call("Play");
    EXPECT_EQ(deck->PlayerState, psPlaying);
}

TEST_F(MprisTest, PropertiesFollowEveryStateChange)
{
    InsertDisc({30, 40, 50});
    Start();
    StartMpris();

    // From here on the deck's handlers are called directly, as a click on its window would do, to
    // show that changes not made over the bus are announced as well.
    deck->PlayButtonClick(deck->PlayButton); // paused with the mouse
    EXPECT_EQ(announced.value("PlaybackStatus").toString(), QStringLiteral("Paused"));

    announced.clear();
    // One handler serves both directions and tells them apart by the button passed in, so handing
    // it NextButton moves forward to track 2.
    deck->PrevButtonClick(deck->NextButton);
    EXPECT_EQ(announced.value("PlaybackStatus").toString(), QStringLiteral("Stopped"))
        << "Next while paused leaves the deck stopped";
    EXPECT_EQ(announced.value("Metadata").toMap().value("xesam:trackNumber").toInt(), 2);

    // Three controls change before anything is checked. This works because the map merges the
    // announcements, and the keys LoopStatus, Shuffle and Volume do not overwrite one another.
    announced.clear();
    deck->RepeatButtonClick(deck->RepeatButton);
    deck->RandomButtonClick(deck->RandomButton);
    // Setting the bar and calling its click handler are two steps, and the handler is called by
    // hand here. The bar has 8 levels, so level 2 is announced as 2 / 8 = 0.25.
    deck->Volumebar->SetVolume(2);
    deck->VolumebarClick(deck->Volumebar);
    EXPECT_EQ(announced.value("LoopStatus").toString(), QStringLiteral("None"));
    EXPECT_EQ(announced.value("Shuffle").toBool(), true);
    EXPECT_DOUBLE_EQ(announced.value("Volume").toDouble(), 0.25);

    announced.clear();
    // The deck is already stopped at this point, which is why this click ejects. The removal event
    // is then delivered by hand, and after it the deck has no disc to describe or play.
    deck->StopButtonClick(deck->StopButton); // eject
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('D'));
    EXPECT_TRUE(announced.value("Metadata").toMap().isEmpty());
    EXPECT_FALSE(announced.value("CanPlay").toBool());
    EXPECT_FALSE(announced.value("CanGoNext").toBool());

    announced.clear();
    // A notification from the deck only says that something may have changed. The adaptors have to
    // compare with what they announced before, or listeners would get the same values again.
    emit deck->Changed(TDeckChange::State);
    EXPECT_TRUE(announced.isEmpty()) << "nothing changed, nothing announced";
    EXPECT_TRUE(mpris->findChildren<QTimer*>().isEmpty()) << "the deck's notification is followed, not polled";
}

TEST_F(MprisTest, ModesAndVolumeSetThroughTheirControls)
{
    InsertDisc({30, 40});
    // The list order gives the device numbers, counted from 0: "Master Volume" is device 1, the
    // number expected in the write checked below.
    platform.aux.devices = {{"CD Audio", 0x88888888}, {"Master Volume", 0x88888888}};
    Start();
    StartMpris();
    EXPECT_EQ(Get("LoopStatus").toString(), QStringLiteral("Playlist"));

    // The repeat button starts on face 1, which reads as "Playlist". Face 2 is the mode without
    // repeat, so writing "None" has to bring the button there.
    player->setProperty("LoopStatus", QStringLiteral("None"));
    EXPECT_EQ(deck->RepeatButton->Face(), 2);
    EXPECT_EQ(deck->RepeatButton->toolTip(), QStringLiteral("Non repeat mode"));
    // The deck can repeat the whole disc or nothing. "Track" is a valid text with no matching
    // button face, so the write is dropped and the mode stays at "None" instead of falling back to
    // "Playlist".
    player->setProperty("LoopStatus", QStringLiteral("Track"));
    EXPECT_EQ(deck->RepeatButton->Face(), 2) << "no button repeats one track";

    player->setProperty("Shuffle", true);
    EXPECT_EQ(deck->RandomButton->Face(), 2);
    EXPECT_EQ(deck->RandomButton->toolTip(), QStringLiteral("Random Order"));
    EXPECT_TRUE(announced.value("Shuffle").toBool()) << "a change made over the bus is announced at once";

    // The bus range 0.0 to 1.0 is mapped to levels 0 to 8. So 1.0 gives 8, -3.0 is held at 0, and
    // 0.4 * 8 = 3.2 ends on level 3.
    player->setProperty("Volume", 1.0);
    EXPECT_EQ(deck->Volumebar->Volume(), 8);
    EXPECT_EQ(platform.aux.writes.back(), QStringLiteral("1 $FFFFFFFF")) << "the master device is set";
    player->setProperty("Volume", -3.0);
    EXPECT_EQ(deck->Volumebar->Volume(), 0);
    player->setProperty("Volume", 0.4);
    EXPECT_EQ(deck->Volumebar->Volume(), 3);
}

TEST_F(MprisTest, MetadataNamesTheCurrentTrackFromTheCatalogue)
{
    InsertDisc({30, 40, 50});
    Start();
    StartMpris();
    // The disc's section name is the key to its names in the catalogue, and it also appears in the
    // track id checked further down.
    const QString section = deck->DiscSection;
    QVariantMap m = Metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), QStringLiteral("Track 1")) << "an unnamed track";
    // A missing artist or album is left out of the map altogether, so a client is not shown an
    // empty text or a placeholder.
    EXPECT_FALSE(m.contains("xesam:album"));
    EXPECT_FALSE(m.contains("xesam:artist"));

    // The names are written straight to the file, past the deck. Track keys count from 0 while the
    // bus counts from 1, so key "1" names track 2.
    TIniFile catalogue(CatalogueFileName());
    catalogue.WriteString(section, "artist", "The Band");
    catalogue.WriteString(section, "title", "The Album");
    catalogue.WriteString(section, "1", "Second Song");
    deck->PrevButtonClick(deck->NextButton);
    m = Metadata();
    EXPECT_EQ(m.value("xesam:title").toString(), QStringLiteral("Second Song"));
    EXPECT_EQ(m.value("xesam:album").toString(), QStringLiteral("The Album"));
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"The Band"});
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 2);
    // Track 2 lasts 40 seconds, given in microseconds. Its id joins the disc's section and the
    // track number counted from 1, so the same track number on a disc with another section gets
    // another id.
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 40'000'000);
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(),
        QStringLiteral("/org/quenda/CDPlayer/Disc/%1/Track/2").arg(section));

    // With random order on, the current track cannot be worked out by counting on from the last
    // one. Picking TrackButtons[3] has to make track 3 current at once.
    deck->RandomButtonClick(deck->RandomButton);
    deck->TrackButton1Click(deck->TrackButtons[3]);
    EXPECT_EQ(Metadata().value("xesam:trackNumber").toInt(), 3) << "a pick in random order is current";
}

TEST_F(MprisTest, MetadataFollowsNamesWrittenWhileTheTrackStays)
{
    InsertDisc({30, 40, 50});
    Start();
    StartMpris();
    EXPECT_EQ(Metadata().value("xesam:title").toString(), QStringLiteral("Track 1"));
    // No deck event follows this write, so the new name can only show if reading Metadata looks at
    // the catalogue again. The second rename checks that the first name found this way is not kept
    // either.
    TIniFile(CatalogueFileName()).WriteString(deck->DiscSection, "0", "Named Elsewhere");
    EXPECT_EQ(Metadata().value("xesam:title").toString(), QStringLiteral("Named Elsewhere"));
    TIniFile(CatalogueFileName()).WriteString(deck->DiscSection, "0", "Renamed Again");
    EXPECT_EQ(Metadata().value("xesam:title").toString(), QStringLiteral("Renamed Again"));
}

TEST_F(MprisTest, PositionAndSeekingMoveAsTheSkipButtons)
{
    InsertDisc({30, 200});
    Start();
    StartMpris();
    // 10 * 75 + 30 = 780 frames, and 780 / 75 = 10.4 seconds. Position is taken from the device's
    // frame, so it is finer than the whole seconds on the readout.
    Device().Advance(10 * 75 + 30);
    EXPECT_EQ(Get("Position").toLongLong(), 10'400'000) << "the frame being heard";

    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer); // the deck polls 00:10
    // The seek counts from the polled 00:10 and not from 10.4 seconds, so it lands on the whole
    // second 00:15, which is frame 15 * 75 = 1125. The new position is also signalled once through
    // Seeked.
    QMetaObject::invokeMethod(player, "Seek", Q_ARG(qlonglong, 5'000'000));
    EXPECT_EQ(Readout(), QStringLiteral("01 00:15"));
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 1125 2250")) << "playback resumes from 00:15";
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_TRUE(deck->PositionTimer->isActive());
    EXPECT_EQ(seeks, QList<qlonglong>{15'000'000});

    // 15 - 60 seconds would lie before the track, so the target is held at frame 0 and track 1
    // starts over. A backward seek does not reach into a previous track.
    QMetaObject::invokeMethod(player, "Seek", Q_ARG(qlonglong, -60'000'000));
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250")) << "a seek stops at the track's start";

    // SetPosition carries the id of the track it is meant for. A client sends back the one it read
    // from Metadata, so a request that arrives after a track change can be recognised as stale.
    // Here 20 seconds becomes frame 1500.
    const QVariant track = Metadata().value("mpris:trackid");
    QMetaObject::invokeMethod(player, "SetPosition", Q_ARG(QDBusObjectPath, track.value<QDBusObjectPath>()),
        Q_ARG(qlonglong, 20'000'000));
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 1500 2250"));

    const QString before = LastCommand();
    // Position 0 would restart the current track if the id were not compared. In the call after it
    // the id fits, but 31 seconds lies outside the 30-second track.
    QMetaObject::invokeMethod(player, "SetPosition",
        Q_ARG(QDBusObjectPath, QDBusObjectPath("/org/quenda/CDPlayer/Disc/X/Track/2")), Q_ARG(qlonglong, 0));
    QMetaObject::invokeMethod(player, "SetPosition", Q_ARG(QDBusObjectPath, track.value<QDBusObjectPath>()),
        Q_ARG(qlonglong, 31'000'000));
    EXPECT_EQ(LastCommand(), before) << "another track, or a place past the end, is ignored";

    // The deck is still at 00:20 because the two ignored calls moved nothing. 20 + 11 = 31 seconds
    // passes the end, and unlike SetPosition, Seek then goes on to track 2, which ends at (30 +
    // 200) * 75 = 17250.
    QMetaObject::invokeMethod(player, "Seek", Q_ARG(qlonglong, 11'000'000));
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00")) << "a seek beyond the track's end acts as Next";
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 17250"));
}

TEST_F(MprisTest, SeekWhileStoppedPreparesWherePlayStarts)
{
    InsertDisc({30, 40});
    Start();
    StartMpris();
    Call("Stop");
    // On a stopped deck the seek moves the readout and Position but leaves the state alone. The
    // next Play then begins at 3 * 75 = 225 instead of the track's start.
    QMetaObject::invokeMethod(player, "Seek", Q_ARG(qlonglong, 3'000'000));
    EXPECT_EQ(Readout(), QStringLiteral("01 00:03"));
    EXPECT_EQ(Get("Position").toLongLong(), 3'000'000);
    EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    Call("Play");
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 225 2250"));
}

TEST_F(MprisTest, SkipButtonsHeldWithTheMouseAreAnnouncedAsSeeks)
{
    InsertDisc({30, 40});
    Start();
    StartMpris();
    // Paused, so that the disc does not move by itself and the positions come from the skip steps
    // alone, one second each.
    Call("Pause");
    for (int i = 0; i < 4; ++i)
        deck->SkipNextButtonClick(deck->SkipNextButton);
    EXPECT_EQ(seeks, (QList<qlonglong>{1'000'000, 2'000'000, 3'000'000, 4'000'000})) << "every step is a jump";

    seeks.clear();
    // Next on a paused deck leaves it stopped on track 2, so Play is needed before the disc can
    // run on. Track 2 is the last one, and with repeat on, its end leads back to track 1.
    deck->PrevButtonClick(deck->NextButton);
    Call("Play");
    Device().Advance(3 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    FinishTrack();
    EXPECT_TRUE(seeks.isEmpty()) << "a new track or play moving on is no seek";
    EXPECT_EQ(announced.value("Metadata").toMap().value("xesam:trackNumber").toInt(), 1) << "the repeat round began";
}

TEST_F(MprisTest, SeeksToEitherEndOfTheRangeJumpOnceWithoutOverflow)
{
    InsertDisc({30, 40});
    Start();
    StartMpris();
    Device().Advance(10 * 75);
    // The two polls bring the deck to 00:10, so the backward seek below has a real distance to
    // cover.
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    int jumps = 0;
    // Counts the deck's jump notifications. Crossing ten seconds must give one jump and not one
    // for each second on the way.
    QObject::connect(deck.get(), &TForm1::Changed,
        [&jumps](TDeckChanges what) { jumps += (what & TDeckChange::Jump) ? 1 : 0; });

    // The smallest qint64 has no positive counterpart, so negating it to get a distance would
    // overflow. The offset has to be limited without that step.
    QMetaObject::invokeMethod(player, "Seek", Q_ARG(qlonglong, std::numeric_limits<qint64>::min()));
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00")) << "back to the start, not forward";
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(seeks, QList<qlonglong>{0});

    // The largest offset takes the same way as any seek past the end: track 2 from its first
    // frame, 2250 to 5250. The new track is announced as such, so the list of seeks does not grow.
    QMetaObject::invokeMethod(player, "Seek", Q_ARG(qlonglong, std::numeric_limits<qint64>::max()));
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00")) << "beyond the end is the next track";
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 5250"));
    EXPECT_EQ(seeks.size(), 1) << "a new track is no seek";
}

TEST_F(MprisTest, VolumeIsClampedAndNaNIgnored)
{
    InsertDisc({30});
    platform.aux.devices = {{"CD Audio", 0x88888888}, {"Master Volume", 0x88888888}};
    Start();
    StartMpris();
    // The cases run in order on one deck. NaN expects 4 because that is the level 0.5 left behind.
    // Converting NaN, an infinity or a value beyond int's range to int is undefined in C++, so the
    // limits have to be applied while the value is still a double.
    const struct {
        double value;
        int level;
    } cases[] = {{0.5, 4}, {std::numeric_limits<double>::quiet_NaN(), 4}, {1e9, 8},
        {-std::numeric_limits<double>::infinity(), 0}, {std::numeric_limits<double>::infinity(), 8}, {-1e-300, 0}};
    for (const auto& c : cases) {
        player->setProperty("Volume", c.value);
        EXPECT_EQ(deck->Volumebar->Volume(), c.level) << c.value;
    }
    EXPECT_DOUBLE_EQ(announced.value("Volume").toDouble(), 0.0);
}

// A call as the bus delivers it to the deck's object.
QDBusMessage BusCall(const QString& interfaceName, const QString& member, const QVariantList& arguments)
{
    // The message is built but not sent. Tests hand it straight to TMprisObject::Answer and look
    // at the reply, so they need no session bus.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.quenda_cd_player"),
        QStringLiteral("/org/mpris/MediaPlayer2"), interfaceName, member);
    call.setArguments(arguments);
    return call;
}

// Builds a property write. The value is wrapped in QDBusVariant because Properties.Set takes a
// variant as its third argument; without the wrapper the message would carry the bare type.
QDBusMessage Set(const char* name, const QVariant& value)
{
    return BusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        {QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(name),
            QVariant::fromValue(QDBusVariant(value))});
}

TEST_F(MprisTest, AWriteOfTheWrongTypeIsRefusedAndChangesNothing)
{
    InsertDisc({30, 40});
    platform.aux.devices = {{"CD Audio", 0x88888888}, {"Master Volume", 0x88888888}};
    Start();
    StartMpris();
    const TMprisObject* object = mpris->findChild<TMprisObject*>();
    ASSERT_TRUE(object);
    const int volume = deck->Volumebar->Volume();
    // Plain setProperty would convert some of these without complaint: "yes" becomes true, and the
    // integer 1 becomes 1.0, which is full volume. Answer has to compare types before it writes.
    // The last two rows have a fitting type or no property at all and check the other two errors.
    const struct {
        const char* name;
        QVariant value;
        const char* error;
    } refused[] = {
        {"LoopStatus", 1, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Shuffle", QStringLiteral("yes"), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Volume", QStringLiteral("loud"), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Volume", 1, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"PlaybackStatus", QStringLiteral("Paused"), "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"Loudness", 1.0, "org.freedesktop.DBus.Error.UnknownProperty"},
    };
    for (const auto& r : refused) {
        const QDBusMessage answer = object->Answer(Set(r.name, r.value));
        EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage) << r.name;
        EXPECT_EQ(answer.errorName(), QString::fromLatin1(r.error)) << r.name;
    }
    // Face 1 is where both buttons start, so neither mode moved. The empty map below shows that a
    // refused write is not announced either.
    EXPECT_EQ(deck->RepeatButton->Face(), 1);
    EXPECT_EQ(deck->RandomButton->Face(), 1);
    EXPECT_EQ(deck->Volumebar->Volume(), volume);
    EXPECT_EQ(deck->PlayerState, psPlaying);
    EXPECT_TRUE(announced.isEmpty());

    // The same path with the right type goes through, so the refusals above come from the types
    // and not from writes failing in general.
    EXPECT_EQ(object->Answer(Set("Shuffle", true)).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(deck->RandomButton->Face(), 2) << "a value of the property's own type is written";
    EXPECT_EQ(object->Answer(Set("LoopStatus", QStringLiteral("None"))).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(deck->RepeatButton->Face(), 2);
}

TEST_F(MprisTest, TheBusObjectAnswersReadsAndCallsThroughTheAdaptors)
{
    InsertDisc({30, 40});
    Start();
    StartMpris();
    const TMprisObject* object = mpris->findChild<TMprisObject*>();
    ASSERT_TRUE(object);
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    QDBusMessage answer =
        object->Answer(BusCall(properties, QStringLiteral("Get"), {playerInterface, QStringLiteral("PlaybackStatus")}));
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage);
    // Get returns its value inside a D-Bus variant, which has to be unwrapped first. GetAll
    // returns a map from which the values can be read directly.
    EXPECT_EQ(qvariant_cast<QDBusVariant>(answer.arguments().value(0)).variant().toString(), QStringLiteral("Playing"));
    answer = object->Answer(BusCall(properties, QStringLiteral("GetAll"), {QStringLiteral("org.mpris.MediaPlayer2")}));
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(answer.arguments().value(0).toMap().value("Identity").toString(), QStringLiteral("Quenda CD Player"));

    EXPECT_EQ(object->Answer(BusCall(playerInterface, QStringLiteral("Pause"), {})).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(deck->PlayerState, psPausing);
    // The offset must be a 64-bit integer, hence qlonglong. A plain literal would travel as a
    // 32-bit one, which is another D-Bus type.
    EXPECT_EQ(object->Answer(BusCall(playerInterface, QStringLiteral("Seek"), {qlonglong{3'000'000}})).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_EQ(Readout(), QStringLiteral("01 00:03"));
    // A text is no offset: the call is answered with an error and the readout keeps the 00:03 from
    // the seek before.
    answer = object->Answer(BusCall(playerInterface, QStringLiteral("Seek"), {QStringLiteral("far")}));
    EXPECT_EQ(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(Readout(), QStringLiteral("01 00:03"));
    EXPECT_EQ(object->Answer(BusCall(playerInterface, QStringLiteral("Rewind"), {})).errorName(),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    // Clients learn the interface from this XML, so its types have to agree with what Answer
    // accepts: "s" is a string and "x" a 64-bit integer, as in the Seek call above.
    const QString xml = object->introspect(QStringLiteral("/org/mpris/MediaPlayer2"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<arg name=\"Offset\" type=\"x\" direction=\"in\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<signal name=\"Seeked\">")));
}

TEST_F(MprisTest, QuitClosesTheDeckAsThePowerButton)
{
    InsertDisc({30});
    Start();
    StartMpris();
    QMetaObject::invokeMethod(root, "Quit");
    EXPECT_TRUE(deck->ShutDownDone());
    EXPECT_TRUE(platform.commands.contains(QStringLiteral("Stop"))) << "a playing disc is stopped on the way out";
}

TEST_F(MprisTest, RaiseShowsAHiddenDeckAndNeverHidesIt)
{
    Start();
    StartMpris();
    // Raise is first tried on a visible deck, where a mere toggle would hide it.
    deck->show();
    QMetaObject::invokeMethod(root, "Raise");
    EXPECT_TRUE(deck->isVisible());
    deck->MinimizeButtonClick(deck->MinimizeButton);
    ASSERT_FALSE(deck->isVisible());
    QMetaObject::invokeMethod(root, "Raise");
    EXPECT_TRUE(deck->isVisible());
    // The tray menu's entry has to follow the window. Had Raise shown the deck without going
    // through that logic, the entry would still offer to show it.
    EXPECT_EQ(deck->HideMenu->text(), QStringLiteral("Hide"));
}

} // namespace
