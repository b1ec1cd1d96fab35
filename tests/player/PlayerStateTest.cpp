/*
 * Checks the player's state machine: Playing, Pausing, Stopped and No Disc, with the button faces,
 * hints, tray tip and polling that belong to them. Clicks and drive reports are fed straight to
 * the deck's handlers, while the fake device holds its completion notices until they are
 * delivered. That gap lets the tests place a newer command between a play's end and its notice.
 * Position polling is driven by hand, two ticks for one reading.
 */
#include "DeckFixture.h"

#include <QFile>

namespace {

// What a user can see of one state, plus whether the position timer runs. The values are filled in
// by position, so the field order must match the constants below. The hints name what a click
// would do next, not the current state: Playing has "Pause" on the play button.
struct Looks {
    int state;
    int playFace;
    QString playHint;
    int stopFace;
    QString stopHint;
    QString tip;
    bool polling;
};

// Uses EXPECT throughout, so one wrong look does not hide the others, and the trace names the step
// that failed.
void ExpectLooks(const TForm1& deck, const Looks& l, const char* step)
{
    SCOPED_TRACE(step);
    EXPECT_EQ(deck.PlayerState, l.state);
    EXPECT_EQ(deck.PlayButton->Face(), l.playFace);
    EXPECT_EQ(deck.PlayButton->toolTip(), l.playHint);
    EXPECT_EQ(deck.StopButton->Face(), l.stopFace);
    EXPECT_EQ(deck.StopButton->toolTip(), l.stopHint);
    EXPECT_EQ(deck.TrayIcon1->ToolTip(), l.tip);
    EXPECT_EQ(deck.PositionTimer->isActive(), l.polling);
}

const Looks kPlaying{psPlaying, 2, "Pause", 1, "Stop", "Playing", true};
const Looks kPausing{psPausing, 1, "Resume", 1, "Stop", "Pausing", false};
const Looks kStopped{psStopped, 1, "Play", 2, "Eject", "Stopped", false};

} // namespace

TEST_F(DeckTest, PlayPauseResumeStopFollowTheStateTable)
{
    InsertDisc({30, 40, 50});
    Start();
    ExpectLooks(*deck, kPlaying, "loaded");

    // 5 s and 10 frames make 385 frames. The first tick only puts the colon out; the second reads
    // the position, and that is where the resume below must start.
    Device().Advance(5 * 75 + 10);
    deck->PositionTimerActivate(deck->PositionTimer); // colon off
    deck->PositionTimerActivate(deck->PositionTimer); // reads 00:05
    deck->PlayButtonClick(deck->PlayButton);
    ExpectLooks(*deck, kPausing, "pause");
    EXPECT_EQ(LastCommand(), QStringLiteral("Pause"));

    deck->PlayButtonClick(deck->PlayButton);
    ExpectLooks(*deck, kPlaying, "resume");
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 385 2250")) << "resume from the last polled position";

    deck->StopButtonClick(deck->StopButton);
    ExpectLooks(*deck, kStopped, "stop");
    EXPECT_EQ(Readout(), QStringLiteral("01 00:00"));

    deck->PlayButtonClick(deck->PlayButton);
    ExpectLooks(*deck, kPlaying, "play from stopped");
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));
}

TEST_F(DeckTest, EjectAndLoadGoThroughNoDisc)
{
    InsertDisc({30, 40});
    Start();
    deck->StopButtonClick(deck->StopButton);
    // The first click stopped the disc and turned this button into Eject, so the same handler now
    // opens the tray.
    deck->StopButtonClick(deck->StopButton);
    EXPECT_EQ(LastCommand(), QStringLiteral("Eject"));
    EXPECT_EQ(deck->PlayerState, psStopped) << "the state waits for the removal report";

    // The lower-case letter must still match the deck's drive D.
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('d'));
    ExpectLooks(*deck, {psNoDisc, 1, "Play", 3, "Insert Disc", "No Disc", false}, "removed");
    EXPECT_EQ(Readout(), QStringLiteral("00 00:00"));
    EXPECT_FALSE(deck->SetNameButton->isEnabled());

    // With no disc the same button closes the tray; playing starts only with the arrival report.
    deck->StopButtonClick(deck->StopButton);
    EXPECT_EQ(LastCommand(), QStringLiteral("CloseTray"));
    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D'));
    ExpectLooks(*deck, kPlaying, "arrived");
    EXPECT_TRUE(deck->PlayButton->isEnabled());
}

TEST_F(DeckTest, ReportsForAnotherDriveAreIgnored)
{
    InsertDisc({30});
    Start();
    const QStringList commandsBefore = platform.commands;
    deck->CDEvents1AfterRemove(deck.get(), QLatin1Char('E'));
    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('E'));
    ExpectLooks(*deck, kPlaying, "after another drive's removal and arrival");
    EXPECT_EQ(platform.commands, commandsBefore) << "nothing was sent to the device";
    EXPECT_EQ(deck->TrackCount, 1);
}

TEST_F(DeckTest, OnlyASuccessNoticeAdvancesAndAbortedOrSupersededChangeNothing)
{
    InsertDisc({30, 40, 50});
    Start();
    deck->MMMciNotify(platform::kNoticeAborted);
    deck->MMMciNotify(platform::kNoticeSuperseded);
    ExpectLooks(*deck, kPlaying, "after aborted and superseded");
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));
    // The contrast to the two notices above: a success moves on to track 2, frames 2250 to 5250.
    FinishTrack();
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 2250 5250"));
    EXPECT_EQ(Readout(), QStringLiteral("02 00:00"));
}

TEST_F(DeckTest, APlayThatFailsWhilePlayingMeansTheDiscHasGone)
{
    // The play button keeps its Playing face and hint here, unlike after a removal from Stopped,
    // but it is disabled.
    const Looks noDisc{psNoDisc, 2, "Pause", 3, "Insert Disc", "No Disc", false};
    InsertDisc({30, 40, 50});
    Start();
    // Brings the readout off zero first, so that the 00 00:00 expected below shows a real reset.
    Device().Advance(10 * 75);
    deck->PositionTimerActivate(deck->PositionTimer);
    deck->PositionTimerActivate(deck->PositionTimer);
    Device().FailRange(); // the image was deleted under the player
    Device().DeliverNotices();
    ExpectLooks(*deck, noDisc, "failed while playing");
    EXPECT_EQ(Readout(), QStringLiteral("00 00:00"));
    EXPECT_EQ(Cells(*deck), Glyphs("PLEASE INSERT AN AUDIO DISC"));
    EXPECT_FALSE(deck->PlayButton->isEnabled());
    // isVisibleTo asks whether a button would show if the deck were shown, so the check does not
    // depend on the window being on screen.
    for (TMMXNumButton* b : deck->TrackButtons)
        EXPECT_FALSE(b->isVisibleTo(deck.get()));

    deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D')); // the image came back
    ExpectLooks(*deck, kPlaying, "arrived again");
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 0 2250"));

    // A resume or a track start that cannot be read says the same.
    deck->PlayButtonClick(deck->PlayButton);
    // Set while paused, so that it is the resume that fails. The failure arrives as a notice,
    // after the deck has already taken on its Playing looks.
    platform.DriveAt(QLatin1Char('D')).unreadableTracks = {1, 2};
    deck->PlayButtonClick(deck->PlayButton);
    Device().DeliverNotices();
    ExpectLooks(*deck, noDisc, "resume failed");
}

TEST_F(DeckTest, AFailureOfAPlayAlreadyReplacedChangesNothing)
{
    InsertDisc({30, 40, 50});
    platform.DriveAt(QLatin1Char('D')).unreadableTracks = {2};
    Start();
    deck->PrevButtonClick(deck->NextButton); // track 2 fails at once; its notice is on its way
    deck->PrevButtonClick(deck->NextButton); // track 3 replaces it first
    Device().DeliverNotices();
    ExpectLooks(*deck, kPlaying, "track 3 plays");
    // Track 3 starts after 30 s and 40 s, at frame 5250, and its 50 s end at 9000. The late
    // failure of track 2 must not turn this into No Disc.
    EXPECT_EQ(LastCommand(), QStringLiteral("Play 5250 9000"));
}

TEST_F(DeckTest, ASuccessNoticeOverTakenByANewerCommandDoesNotAdvance)
{
    InsertDisc({30, 40, 50});
    Start();
    Device().FinishRange(); // track 1's success notice is on its way
    deck->PlayButtonClick(deck->PlayButton); // pause before it arrives
    // The success belongs to a play that the pause has overtaken. Taking it at face value would
    // start track 2 while the user expects silence.
    Device().DeliverNotices();
    EXPECT_EQ(deck->PlayerState, psPausing);
    EXPECT_EQ(LastCommand(), QStringLiteral("Pause"));
}

TEST_F(DeckTest, PollingBlinksTheColonAndShowsThePositionOnceASecond)
{
    InsertDisc({5, 40});
    Start();
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_FALSE(deck->Beeper->active());
    // 374 frames are one short of 5 s. The readout must show 00:04, so the frames are cut off, not
    // rounded.
    Device().Advance(4 * 75 + 74);
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_TRUE(deck->Beeper->active());
    EXPECT_EQ(Readout(), QStringLiteral("01 00:04"));
    deck->PositionTimerActivate(deck->PositionTimer);
    EXPECT_FALSE(deck->Beeper->active());
    EXPECT_EQ(Readout(), QStringLiteral("01 00:04")) << "the digits change only on the tick that lights the colon";
}

TEST_F(DeckTest, ADataTrackAmongAudioTracksCountsAsPlayed)
{
    platform::Toc toc = platform::fake::MakeToc({30, 30, 30});
    // The track list counts from 0, so index 1 is track 2.
    toc.tracks[1].audio = false;
    platform.InsertDisc(QLatin1Char('D'), {toc, 0});
    Start();
    // Ends track 1 and starts the data track, whose own success notice then waits for the next
    // delivery. One more step must land on track 3.
    FinishTrack();
    Device().DeliverNotices(); // the data track completes at once
    EXPECT_EQ(Readout(), QStringLiteral("03 00:00"));
    EXPECT_EQ(deck->PlayerState, psPlaying);
}

TEST_F(DeckTest, ADiscOfDataTracksOnlyIsNoAudioDisc)
{
    platform::Toc data = platform::fake::MakeToc({30, 30});
    for (auto& t : data.tracks)
        t.audio = false;
    const QString catalogue = config.path() + QStringLiteral("/Quenda/CDPlayer.ini");
    struct Case {
        const char* name;
        bool inDriveAtStart;
        int state;
    };
    // The same disc leads to different states: psNone when the deck finds it at start-up, psNoDisc
    // when it arrives later. The visible result is the same.
    for (const Case& c : {Case{"in the drive at start-up", true, psNone}, Case{"inserted later", false, psNoDisc}}) {
        SCOPED_TRACE(c.name);
        deck.reset();
        // Empties the drive left filled by the previous case, so the second case really starts
        // without a disc.
        platform.RemoveDisc(QLatin1Char('D'));
        if (c.inDriveAtStart)
            platform.InsertDisc(QLatin1Char('D'), {data, 0});
        Start();
        if (!c.inDriveAtStart) {
            platform.InsertDisc(QLatin1Char('D'), {data, 0});
            deck->CDEvents1AfterArrival(deck.get(), QLatin1Char('D'));
        }
        EXPECT_EQ(deck->PlayerState, c.state);
        EXPECT_EQ(Cells(*deck), Glyphs("PLEASE INSERT AN AUDIO DISC"));
        EXPECT_FALSE(deck->PlayButton->isEnabled());
        EXPECT_FALSE(deck->PositionTimer->isActive());
        EXPECT_TRUE(platform.commands.filter(QStringLiteral("Play")).isEmpty()) << "nothing is played";
        // Closing is when the deck stores its data, so the missing catalogue is checked only after
        // it.
        deck->close();
        EXPECT_FALSE(QFile::exists(catalogue)) << "no catalogue section for it";
        // The recorded commands outlive the deck; clearing them keeps one case's commands out of
        // the next.
        platform.commands.clear();
    }
}

TEST_F(DeckTest, LeavingPausingByPreviousNextOrAPickShowsTheStoppedTipAndPlayHint)
{
    // The stop button keeps its face: the device still holds the paused play, and Play
    // tells this Stopped state by it.
    const Looks stoppedFromPausing{psStopped, 1, "Play", 1, "Stop", "Stopped", false};
    using Step = std::function<void(TForm1&)>;
    const std::pair<const char*, Step> steps[] = {
        {"previous", [](TForm1& d) { d.PrevButtonClick(d.PrevButton); }},
        {"next", [](TForm1& d) { d.PrevButtonClick(d.NextButton); }},
        {"pick", [](TForm1& d) { d.TrackButton1Click(d.TrackButtons[2]); }},
        {"page pick", [](TForm1& d) { d.TrackButton10Click(d.TrackButton10); }},
    };
    for (const auto& [name, step] : steps) {
        deck.reset();
        InsertDisc(std::vector<int>(10, 30));
        Start();
        deck->PlayButtonClick(deck->PlayButton);
        step(*deck);
        ExpectLooks(*deck, stoppedFromPausing, name);
        // Although the stop button still has its Pausing face, Play must lead back to the full
        // Playing looks.
        deck->PlayButtonClick(deck->PlayButton);
        ExpectLooks(*deck, kPlaying, name);
    }
}

TEST_F(DeckTest, ADiscOfNinetyNineTracksLoads)
{
    InsertDisc(std::vector<int>(99, 4));
    Start();
    EXPECT_EQ(deck->TrackCount, 99);
    // 99 tracks and the unused slot 0.
    EXPECT_EQ(deck->PlayOrder.size(), 100u);
    // The deck starts on track 1, so 98 finished tracks bring it to 99.
    for (int i = 0; i < 98; ++i)
        FinishTrack();
    EXPECT_EQ(Readout(), QStringLiteral("99 00:00"));
}

TEST_F(DeckTest, PlayAfterNextFromPausingRecoloursTheLineInsteadOfRedrawingIt)
{
    InsertDisc({30, 40});
    Start();
    deck->PlayButtonClick(deck->PlayButton); // pause
    deck->PrevButtonClick(deck->NextButton); // "Track 2 …" drawn white, state Stopped
    // QImage shares its pixels until one side is written to, so this copy keeps the white line
    // while the deck recolours its own.
    const QImage before = deck->TextBitmap;
    deck->PlayButtonClick(deck->PlayButton);
    const QRgb highlight = ColorToQColor(clBtnHighlight, deck->palette()).rgb();
    EXPECT_EQ(deck->TextBitmap.size(), before.size()) << "the same line, not a new text";
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) == qRgb(255, 255, 255)) {
                // ASSERT stops at the first wrong pixel; EXPECT could report thousands.
                ASSERT_EQ(deck->TextBitmap.pixel(x, y), highlight) << x << "," << y;
            }
        }
    }
}
