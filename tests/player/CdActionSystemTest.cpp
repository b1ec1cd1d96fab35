// TCDAction on the real platform: generated disc images through libcdio, sound
// to the audio server when one answers (silently otherwise).

#include "LinuxCdTest.h"
#include "player/cd/cdaction.h"
#include "support/NoticeLog.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <set>

namespace {

// Sets the pace of the whole suite. The discs are generated with it, the reported track length is
// compared with it, and the shortest believable playing time is worked out from it: at 75 frames a
// second, 60 frames are 800 ms.
constexpr int kTrackFrames = 60; // 0.8 s a track

// Receives the play notices and keeps their codes in order of arrival, where the tests read or
// await them.
struct NoticeWindow final : TMciNotifyWindow, quenda_test::NoticeLog {
    void MMMciNotify(int code) override { Record(code); }
};

class CdActionOnImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The generated image takes the place of a disc: its cue sheet is resolved to a drive
        // letter, and TCDAction opens that letter like any drive. If a step asserts, the test body
        // is not run.
        cue_ = discs_.Make(QStringLiteral("six"),
            {QStringLiteral("--tracks"), QStringLiteral("6"), QStringLiteral("--frames"),
                QString::number(kTrackFrames)});
        ASSERT_FALSE(cue_.isEmpty()) << discs_.Error().toStdString();
        system_ = platform::CreateSystemPlatform();
        letter_ = system_->Drives().Resolve(cue_);
        action_ = std::make_unique<TCDAction>(*system_, nullptr);
        action_->SetDrive(letter_);
        ASSERT_EQ(action_->OpenCDAudio(), 0);
    }

    // Polls the position until the first notice; returns the positions seen.
    std::set<quint32> PositionsUntilNotice()
    {
        // Expects an empty code list on entry, as an old notice would end the wait at once with no
        // positions. Polling stops with the first notice, so the resting position afterwards is
        // not mixed in. The wait runs the event loop and gives up after 15 seconds.
        std::set<quint32> positions;
        const bool notified = QTest::qWaitFor(
            [&] {
                if (window_.codes.empty())
                    positions.insert(action_->GetPosition());
                return !window_.codes.empty();
            },
            15000);
        EXPECT_TRUE(notified);
        return positions;
    }

    static std::set<int> Tracks(const std::set<quint32>& positions)
    {
        std::set<int> tracks;
        for (quint32 p : positions)
            tracks.insert(TmsfTrack(p));
        return tracks;
    }

    quenda_test::DiscFolder discs_;
    QString cue_;
    std::unique_ptr<platform::Platform> system_;
    QChar letter_;
    // Declared after system_, so it is destroyed before the platform it works on.
    std::unique_ptr<TCDAction> action_;
    NoticeWindow window_;
};

} // namespace

TEST_F(CdActionOnImages, ReportsTracksAndLengths)
{
    EXPECT_EQ(action_->GetNumberOfTracks(), 6u);
    // An MSF value starts one byte lower than a TMSF value, so the frames go in the argument for
    // seconds.
    EXPECT_EQ(action_->GetTrackLength(2), MakeTMSF(0, 0, kTrackFrames, 0)) << "0:00.60 as an MSF value";
    EXPECT_EQ(action_->TrackStart(4), MakeTMSF(4, 0, 0, 0));
    EXPECT_TRUE(action_->IsReady());
    EXPECT_EQ(action_->GetMode(), MCI_MODE_STOP);
}

TEST_F(CdActionOnImages, PlayTrackPlaysExactlyThatTrackAndNotifiesAtItsEnd)
{
    QElapsedTimer clock;
    clock.start();
    action_->PlayTrack(&window_, 3);
    EXPECT_EQ(Tracks(PositionsUntilNotice()), std::set<int>{3});
    EXPECT_EQ(window_.codes, std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    // 60 × 1000 / 75 = 800 ms, less 100 ms of tolerance: a notice sent before 700 ms came too
    // early.
    EXPECT_GE(clock.elapsed(), kTrackFrames * 1000 / 75 - 100) << "the notice waits for the track to be heard";
    EXPECT_EQ(TmsfTrack(action_->GetPosition()), 3) << "it stopped at the end of track 3";
}

TEST_F(CdActionOnImages, PlayFromInsideTheLastTrackEndsAtItsEnd)
{
    // Starts halfway through track 5. A sixth track follows, so stopping here is not just the end
    // of the disc.
    action_->PlayFrom(&window_, MakeTMSF(5, 0, 0, 30));
    const std::set<quint32> positions = PositionsUntilNotice();
    EXPECT_EQ(Tracks(positions), std::set<int>{5});
    // The top byte holds the frame. Track, minute and second are equal throughout, so the smallest
    // value in the ordered set is the earliest position.
    EXPECT_EQ(*positions.begin() >> 24, 30u) << "nothing before the start position was heard";
    EXPECT_EQ(window_.codes, std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(TmsfTrack(action_->GetPosition()), 5) << "it stopped at the end of track 5";
}

TEST_F(CdActionOnImages, NewerPlaySupersedesAndPauseOrStopAbort)
{
    action_->PlayTrack(&window_, 1);
    action_->PlayTrack(&window_, 2);
    ASSERT_TRUE(window_.WaitFor(2));
    // The first play is answered too, with the superseded code, before the second one finishes
    // normally.
    EXPECT_EQ(window_.codes, (std::vector<int>{platform::kNoticeSuperseded, MCI_NOTIFY_SUCCESSFUL}));

    // WaitFor and the comparison count from the start of the list, so the two earlier codes have
    // to go.
    window_.codes.clear();
    action_->PlayTrack(&window_, 1);
    action_->Pause();
    ASSERT_TRUE(window_.WaitFor(1));
    EXPECT_EQ(window_.codes, std::vector<int>{platform::kNoticeAborted});
    EXPECT_EQ(action_->GetMode(), MCI_MODE_PAUSE);
    action_->Stop();
    EXPECT_EQ(action_->GetMode(), MCI_MODE_STOP);
}

TEST_F(CdActionOnImages, ASecondOpenOfTheSameDiscFails)
{
    // The action_ opened in SetUp still holds this drive, so the refusal comes while the disc is
    // in use.
    TCDAction second(*system_, nullptr);
    second.SetDrive(letter_);
    EXPECT_NE(second.OpenCDAudio(), 0);
    EXPECT_FALSE(second.Opened());
}
