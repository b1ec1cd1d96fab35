// The real CD audio device on generated disc images, once on the PulseAudio
// output (skipped without a server) and once on the silent clocked output.
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"
#include "support/Needs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace {

using namespace platform;
using quenda_test::DiscFolder;
using quenda_test::NoticeLog;
using quenda_test::PrivateServer;
using quenda_test::ScopedEnv;

enum class Output { Pulse, Silent };

// One second of audio is 75 sectors: short ranges keep the real-time tests quick.
constexpr int kOneSecond = kSectorsPerSecond;

class LinuxCdAudioDeviceTest : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(GetParam() != Output::Pulse || quenda_test::PulseServerAnswers(),
                     "no PulseAudio server answers (start one, or run under scripts/with-test-services.sh)");
        audio_.emplace("QUENDA_AUDIO", GetParam() == Output::Silent ? std::optional<QByteArray>("null") : std::nullopt);
        platform_ = std::make_unique<LinuxPlatform>(QStringList{});
    }

    // The drive of a generated image, opened on a new device; null on failure.
    std::unique_ptr<CdAudioDevice> OpenDisc(const QStringList& options, QChar* letter = nullptr)
    {
        const QString cue = discs_.Make(QStringLiteral("disc%1").arg(++discCount_), options);
        if (cue.isEmpty()) {
            ADD_FAILURE() << "quenda-makedisc failed: " << discs_.Error().toStdString();
            return nullptr;
        }
        const QChar l = platform_->Drives().Resolve(cue);
        if (letter)
            *letter = l;
        auto device = platform_->CreateCdAudioDevice();
        const CdError opened = device->Open(platform_->Drives().Find(l).value_or(Drive{}));
        if (opened != CdError::None) {
            ADD_FAILURE() << "Open: " << CdErrorText(opened);
            return nullptr;
        }
        return device;
    }

    DiscFolder discs_;
    int discCount_ = 0;
    std::optional<ScopedEnv> audio_;
    std::unique_ptr<LinuxPlatform> platform_;
};

TEST_P(LinuxCdAudioDeviceTest, ReadsTheTocOfAThreeTrackImage)
{
    auto device = OpenDisc({"--tracks", "3", "--seconds", "4,5,6"});
    ASSERT_TRUE(device);
    const std::optional<Toc> toc = device->ReadToc();
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->TrackCount(), 3);
    EXPECT_EQ(toc->tracks[0].startLsn, 0);
    EXPECT_EQ(toc->tracks[1].startLsn, 4 * kSectorsPerSecond);
    EXPECT_EQ(toc->tracks[2].startLsn, 9 * kSectorsPerSecond);
    EXPECT_EQ(toc->TrackLengthSectors(3), 6 * kSectorsPerSecond);
    EXPECT_EQ(toc->leadOutLsn, 15 * kSectorsPerSecond);
    for (const TocTrack& t : toc->tracks)
        EXPECT_TRUE(t.audio) << "track " << t.number;
    EXPECT_TRUE(device->IsReady());
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
}

TEST_P(LinuxCdAudioDeviceTest, MarksTheDataTrackOfAMixedImage)
{
    auto device = OpenDisc({"--tracks", "2", "--seconds", "4", "--data", "1"});
    ASSERT_TRUE(device);
    const std::optional<Toc> toc = device->ReadToc();
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->TrackCount(), 2);
    EXPECT_FALSE(toc->tracks[0].audio);
    EXPECT_TRUE(toc->tracks[1].audio);
}

TEST_P(LinuxCdAudioDeviceTest, SecondOpenOfTheSameImageIsBusyUntilTheFirstCloses)
{
    QChar letter;
    auto first = OpenDisc({"--tracks", "1", "--seconds", "4"}, &letter);
    ASSERT_TRUE(first);
    auto second = platform_->CreateCdAudioDevice();
    EXPECT_EQ(second->Open(*platform_->Drives().Find(letter)), CdError::Busy);
    EXPECT_FALSE(second->IsOpen());
    first->Close();
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(second->Open(*platform_->Drives().Find(letter)), CdError::None);
    EXPECT_TRUE(second->IsReady());
}

TEST_P(LinuxCdAudioDeviceTest, MissingJunkOrBinlessImageOpensAsAnEmptyDrive)
{
    QFile junk(discs_.Path("junk.cue"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a cue sheet\n");
    junk.close();
    const QString lonely = discs_.Make("lonely", {"--tracks", "2", "--seconds", "4"});
    ASSERT_TRUE(QFile::remove(discs_.Path("lonely.bin")));
    for (const QString& image : {discs_.Path("absent.cue"), junk.fileName(), lonely}) {
        SCOPED_TRACE(image.toStdString());
        auto device = platform_->CreateCdAudioDevice();
        ASSERT_EQ(device->Open(*platform_->Drives().Find(platform_->Drives().Resolve(image))), CdError::None);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_FALSE(device->IsReady());
        EXPECT_FALSE(device->ReadToc());
        EXPECT_EQ(device->Mode(), CdMode::NotReady);
        NoticeLog log;
        device->Play(0, kOneSecond, log.Handler());
        ASSERT_TRUE(log.WaitFor(1));
        EXPECT_EQ(log.codes, std::vector<int>{kNoticeFailure});
    }
}

TEST_P(LinuxCdAudioDeviceTest, PlayedRangeEndsWithOneSuccessAfterItsLengthHasBeenHeard)
{
    auto device = OpenDisc({"--tracks", "2", "--seconds", "4", "--tone"});
    ASSERT_TRUE(device);
    NoticeLog log;
    QElapsedTimer clock;
    clock.start();
    device->Play(kOneSecond, 2 * kOneSecond, log.Handler());
    EXPECT_TRUE(log.codes.empty()) << "no notice from inside Play";
    EXPECT_EQ(device->Mode(), CdMode::Playing);
    int last = device->PositionLsn();
    EXPECT_GE(last, kOneSecond);
    while (log.codes.empty() && clock.elapsed() < 15000) {
        QTest::qWait(50);
        const int now = device->PositionLsn();
        EXPECT_GE(now, last) << "the heard position never goes back";
        EXPECT_LT(now, 2 * kOneSecond);
        last = now;
    }
    ASSERT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(clock.elapsed(), 950) << "a second of audio cannot be heard sooner";
    EXPECT_EQ(device->PositionLsn(), 2 * kOneSecond - 1);
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    QTest::qWait(300);
    EXPECT_EQ(log.codes.size(), 1u) << "exactly one notice per request";
}

TEST_P(LinuxCdAudioDeviceTest, NewPlaySupersedesThePlayingRange)
{
    auto device = OpenDisc({"--tracks", "2", "--seconds", "4"});
    ASSERT_TRUE(device);
    NoticeLog first;
    NoticeLog second;
    device->Play(0, 4 * kOneSecond, first.Handler());
    QTest::qWait(200);
    device->Play(4 * kOneSecond, 5 * kOneSecond, second.Handler());
    EXPECT_TRUE(first.codes.empty());
    EXPECT_GE(device->PositionLsn(), 4 * kOneSecond) << "the new range's position, not the old one's";
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(first.codes, std::vector<int>{kNoticeSuperseded});
    EXPECT_EQ(second.codes, std::vector<int>{kNoticeSuccessful});
}

TEST_P(LinuxCdAudioDeviceTest, APreparedRangeSoundsOnAfterTheJoinAndItsPlayGoesOnWithIt)
{
    auto device = OpenDisc({"--tracks", "1", "--seconds", "4", "--tone"});
    ASSERT_TRUE(device);
    NoticeLog first;
    device->Play(kOneSecond, 2 * kOneSecond, first.Handler());
    device->PrepareNext(2 * kOneSecond, 3 * kOneSecond);
    ASSERT_TRUE(first.WaitFor(1));
    EXPECT_EQ(first.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_EQ(device->Mode(), CdMode::Playing) << "the prepared range sounds on";
    // Well into the prepared range: a Play that started it afresh would go back to its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->PositionLsn() >= 2 * kOneSecond + 10; }, 5000));
    const int before = device->PositionLsn();
    EXPECT_LT(before, 3 * kOneSecond);

    NoticeLog second;
    device->Play(2 * kOneSecond, 3 * kOneSecond, second.Handler());
    EXPECT_GE(device->PositionLsn(), before) << "the Play of the prepared range goes on with it";
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(second.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_EQ(device->PositionLsn(), 3 * kOneSecond - 1);
    EXPECT_EQ(device->Mode(), CdMode::Stopped) << "nothing was prepared after it";
    EXPECT_EQ(first.codes.size(), 1u);
}

TEST_P(LinuxCdAudioDeviceTest, PauseAbortsAndFreezesThePositionAndStopAborts)
{
    auto device = OpenDisc({"--tracks", "1", "--seconds", "6"});
    ASSERT_TRUE(device);
    NoticeLog played;
    device->Play(0, 6 * kOneSecond, played.Handler());
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->PositionLsn() >= kOneSecond / 2; }, 10000));
    device->Pause();
    EXPECT_EQ(device->Mode(), CdMode::Paused);
    const int paused = device->PositionLsn();
    QTest::qWait(400);
    EXPECT_EQ(device->PositionLsn(), paused);
    EXPECT_EQ(played.codes, std::vector<int>{kNoticeAborted});

    NoticeLog resumed;
    device->Play(paused, 6 * kOneSecond, resumed.Handler());
    EXPECT_EQ(device->Mode(), CdMode::Playing);
    QTest::qWait(200);
    device->Stop();
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    const int stopped = device->PositionLsn();
    EXPECT_GE(stopped, paused);
    ASSERT_TRUE(resumed.WaitFor(1));
    EXPECT_EQ(resumed.codes, std::vector<int>{kNoticeAborted});
    QTest::qWait(300);
    EXPECT_EQ(device->PositionLsn(), stopped) << "after Stop, the last sector heard";
    EXPECT_EQ(played.codes.size() + resumed.codes.size(), 2u);
}

TEST_P(LinuxCdAudioDeviceTest, RangeOnADataTrackCountsAsPlayedOnlyWhenTheDiscHasAudio)
{
    auto mixed = OpenDisc({"--tracks", "2", "--seconds", "4", "--data", "1"});
    ASSERT_TRUE(mixed);
    NoticeLog onMixed;
    mixed->Play(0, 4 * kOneSecond, onMixed.Handler());
    EXPECT_TRUE(onMixed.codes.empty());
    ASSERT_TRUE(onMixed.WaitFor(1, 500)) << "at once, without playing the track";
    EXPECT_EQ(onMixed.codes, std::vector<int>{kNoticeSuccessful});

    auto dataOnly = OpenDisc({"--tracks", "1", "--seconds", "4", "--data", "1"});

    ASSERT_TRUE(dataOnly);
    NoticeLog onData;
    dataOnly->Play(0, 4 * kOneSecond, onData.Handler());
    ASSERT_TRUE(onData.WaitFor(1, 500));
    EXPECT_EQ(onData.codes, std::vector<int>{kNoticeFailure});
    EXPECT_EQ(dataOnly->Mode(), CdMode::Stopped);
}

TEST_P(LinuxCdAudioDeviceTest, RangeOutsideTheDiscFails)
{
    auto device = OpenDisc({"--tracks", "1", "--seconds", "4"});
    ASSERT_TRUE(device);
    NoticeLog log;
    device->Play(0, 5 * kOneSecond, log.Handler());
    device->Play(kOneSecond, kOneSecond, log.Handler());
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.codes, (std::vector<int>{kNoticeFailure, kNoticeFailure}));
}

TEST_P(LinuxCdAudioDeviceTest, EjectEmptiesAnImageDriveAndCloseTrayLoadsItAgain)
{
    QChar letter;
    auto device = OpenDisc({"--tracks", "1", "--seconds", "4"}, &letter);
    ASSERT_TRUE(device);
    std::vector<std::pair<QChar, bool>> changes;
    QObject::connect(&platform_->Drives(), &DriveTable::DiscChanged, [&](QChar l, bool arrived) { changes.emplace_back(l, arrived); });
    NoticeLog log;
    device->Play(0, 4 * kOneSecond, log.Handler());
    device->Eject();
    EXPECT_EQ(device->Mode(), CdMode::Open);
    EXPECT_FALSE(device->IsReady());
    EXPECT_FALSE(device->ReadToc());
    EXPECT_FALSE(platform_->GetVolumeInformation(letter));
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeAborted});
    device->CloseTray();
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    EXPECT_TRUE(device->ReadToc());
    EXPECT_EQ(changes, (std::vector<std::pair<QChar, bool>>{{letter, false}, {letter, true}}));
}

TEST_P(LinuxCdAudioDeviceTest, NoNoticeArrivesAfterTheDeviceIsDestroyed)
{
    auto device = OpenDisc({"--tracks", "1", "--seconds", "4"});
    ASSERT_TRUE(device);
    NoticeLog log;
    device->Play(0, kOneSecond / 5, log.Handler());
    device->Pause();
    device.reset();
    QTest::qWait(600);
    EXPECT_TRUE(log.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(Outputs, LinuxCdAudioDeviceTest, ::testing::Values(Output::Pulse, Output::Silent),
    [](const ::testing::TestParamInfo<Output>& param) {
        return param.param == Output::Pulse ? std::string("Pulse") : std::string("Silent");
    });

// Without an audio server the device still plays, on the silent clocked output.
TEST(LinuxCdAudioDeviceWithoutServer, PlaysAndCompletesSilently)
{
    ScopedEnv audio("QUENDA_AUDIO", std::nullopt);
    ScopedEnv server("PULSE_SERVER", QByteArray("unix:/nonexistent/quenda-test"));
    DiscFolder discs;
    const QString cue = discs.Make("silent", {"--tracks", "1", "--seconds", "4"});
    ASSERT_FALSE(cue.isEmpty());
    LinuxPlatform system(QStringList{});
    auto device = system.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(*system.Drives().Find(system.Drives().Resolve(cue))), CdError::None);
    NoticeLog log;
    QElapsedTimer clock;
    clock.start();
    device->Play(0, kOneSecond / 2, log.Handler());
    EXPECT_EQ(device->Mode(), CdMode::Playing);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(clock.elapsed(), 450);
}

// What this process writes to standard error while the object lives.
class StderrCapture {
public:
    StderrCapture() : saved_(dup(STDERR_FILENO))
    {
        file_.open();
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Release(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Whether what was written so far holds the text.
    bool Holds(const QString& text) const
    {
        QFile written(file_.fileName());
        return written.open(QIODevice::ReadOnly) && QString::fromUtf8(written.readAll()).contains(text);
    }

    // The lines written, standard error then back where it was.
    QStringList Release()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryFile file_;
    int saved_;
};

// The tone quenda-makedisc writes is half of full scale (RMS about 11585).
constexpr double kSoundingRms = 2000.0;

class LinuxCdAudioDeviceServerLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(server_.Start(), "cannot start a private pulseaudio server");
        const QString cue = discs_.Make("lost", {"--tracks", "1", "--seconds", "12", "--tone"});
        ASSERT_FALSE(cue.isEmpty()) << discs_.Error().toStdString();
        device_ = system_.CreateCdAudioDevice();
        ASSERT_EQ(device_->Open(*system_.Drives().Find(system_.Drives().Resolve(cue))), CdError::None);
    }

    // Processes events until the position has passed lsn, checking that it never goes back.
    bool PlaysPast(int lsn, int timeoutMs = 10000)
    {
        int last = device_->PositionLsn();
        return QTest::qWaitFor(
            [&] {
                const int now = device_->PositionLsn();
                EXPECT_GE(now, last) << "the heard position never goes back";
                last = now;
                return now > lsn;
            },
            timeoutMs);
    }

    ScopedEnv audio_{"QUENDA_AUDIO", std::nullopt};
    PrivateServer server_;
    DiscFolder discs_;
    LinuxPlatform system_{QStringList{}};
    std::unique_ptr<CdAudioDevice> device_;
};

TEST_F(LinuxCdAudioDeviceServerLoss, KeepsPlayingSilentlyWhenTheServerGoesAway)
{
    NoticeLog log;
    QElapsedTimer clock;
    clock.start();
    device_->Play(0, 2 * kOneSecond, log.Handler());
    ASSERT_TRUE(PlaysPast(kOneSecond / 2));
    server_.Kill();
    ASSERT_TRUE(PlaysPast(3 * kOneSecond / 2)) << "the position goes on without the server";
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(clock.elapsed(), 1800) << "the rest of the range is still clocked";
    EXPECT_EQ(device_->PositionLsn(), 2 * kOneSecond - 1);
    QTest::qWait(300);
    EXPECT_EQ(log.codes.size(), 1u) << "exactly one notice per request";
}

TEST_F(LinuxCdAudioDeviceServerLoss, ThePlayAfterTheServerRestartsIsHeard)
{
    NoticeLog lost;
    device_->Play(0, kOneSecond, lost.Handler());
    ASSERT_TRUE(PlaysPast(kOneSecond / 4));
    server_.Kill();
    ASSERT_TRUE(lost.WaitFor(1));
    ASSERT_EQ(lost.codes, std::vector<int>{kNoticeSuccessful});
    ASSERT_TRUE(server_.Start());

    NoticeLog heard;
    device_->Play(2 * kOneSecond, 10 * kOneSecond, heard.Handler());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_.HasCdAudioStream(); }, 5000))
        << "the new server never got the stream";
    ASSERT_TRUE(PlaysPast(3 * kOneSecond));
    EXPECT_GT(server_.SinkLevel(), kSoundingRms) << "the disc is heard on the new server";
    EXPECT_TRUE(heard.codes.empty());
    device_->Stop();
    ASSERT_TRUE(heard.WaitFor(1));
    EXPECT_EQ(heard.codes, std::vector<int>{kNoticeAborted});
}

TEST_F(LinuxCdAudioDeviceServerLoss, ARangePlayingSilentlyMovesToTheServerWhenItComesBack)
{
    NoticeLog log;
    QElapsedTimer clock;
    clock.start();
    device_->Play(0, 8 * kOneSecond, log.Handler());
    ASSERT_TRUE(PlaysPast(kOneSecond / 4));
    server_.Kill();
    ASSERT_TRUE(PlaysPast(kOneSecond));
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.HasCdAudioStream(); }, 6000))
        << "no new stream within the retry interval";
    const int handedOver = device_->PositionLsn();
    EXPECT_LT(handedOver, 6 * kOneSecond) << "the range was not over when the stream came back";
    ASSERT_TRUE(PlaysPast(handedOver + kOneSecond / 4));
    EXPECT_GT(server_.SinkLevel(), kSoundingRms) << "the rest of the range is heard";
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(clock.elapsed(), 7800) << "the whole range took its length to play";
    EXPECT_EQ(device_->PositionLsn(), 8 * kOneSecond - 1);
}

} // namespace

TEST_P(LinuxCdAudioDeviceTest, AnImageThatAppearsIsHeldOnceTheTrayCloses)
{
    const QString later = discs_.Path("later.cue");
    auto device = platform_->CreateCdAudioDevice();
    const QChar letter = platform_->Drives().Resolve(later);
    ASSERT_EQ(device->Open(*platform_->Drives().Find(letter)), CdError::None);
    ASSERT_FALSE(device->IsReady());
    ASSERT_EQ(discs_.Make("later", {"--tracks", "1", "--seconds", "4"}), later) << discs_.Error().toStdString();
    device->Eject();
    device->CloseTray();
    EXPECT_TRUE(device->IsReady());
    auto second = platform_->CreateCdAudioDevice();
    EXPECT_EQ(second->Open(*platform_->Drives().Find(letter)), CdError::Busy);
}

TEST_F(LinuxCdAudioDeviceServerLoss, TellsEachLossOnceAndTheReturnOnce)
{
    StderrCapture stderrLines;
    NoticeLog log;
    device_->Play(0, 10 * kOneSecond, log.Handler());
    ASSERT_TRUE(PlaysPast(kOneSecond / 4));
    server_.Kill();
    ASSERT_TRUE(PlaysPast(kOneSecond / 2));
    device_->Play(kOneSecond, 10 * kOneSecond, log.Handler());
    device_->Play(2 * kOneSecond, 10 * kOneSecond, log.Handler());
    ASSERT_TRUE(server_.Start());
    device_->Play(3 * kOneSecond, 10 * kOneSecond, log.Handler());
    // The server lists the stream before the stream is ready on this side (PipeWire does):
    // the output has come back once the return is told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stderrLines.Holds(QStringLiteral("the audio server is back")); }, 5000));
    server_.Kill();
    ASSERT_TRUE(PlaysPast(4 * kOneSecond));
    device_->Stop();

    const QString lines = stderrLines.Release().join(QLatin1Char('\n'));
    EXPECT_EQ(lines.count(QStringLiteral("no audio server")), 2) << lines.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("the audio server is back")), 1) << lines.toStdString();
    EXPECT_LT(lines.indexOf(QStringLiteral("is back")), lines.lastIndexOf(QStringLiteral("no audio server")));
}
