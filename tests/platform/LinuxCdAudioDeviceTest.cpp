// What the real CD audio device does beyond the rules every device keeps (those are
// CdAudioDeviceContract.h's), on generated disc images: once on the PulseAudio output
// (skipped without a server) and once on the silent clocked output.
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"
#include "support/Needs.h"
#include "support/NoticeLog.h"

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

// Plays short generated discs through the real device and checks its notices, its position and
// what reaches the audio server. One fixture runs its tests on both outputs, and others start,
// kill and restart a private PulseAudio server while a range plays. Notices and positions are
// waited for while events are processed. Elapsed time tells a clocked range from one that is
// finished at once, and the server's sink level tells sound from silence. Environment settings are
// made before the platform that they are meant for, and the messages on standard error are
// captured to count losses and returns.
enum class Output { Pulse, Silent };

// One second of audio is 75 sectors: short ranges keep the real-time tests quick.
constexpr int kOneSecond = kSectorsPerSecond;

class LinuxCdAudioDeviceTest : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(GetParam() != Output::Pulse || quenda_test::PulseServerAnswers(),
            "no PulseAudio server answers (start one, or run under scripts/with-test-services.sh)");
        // Set before the platform is made. The optional value clears the variable for the Pulse
        // run, so a setting in the caller's environment cannot turn it into a silent one.
        audio_.emplace("QUENDA_AUDIO", GetParam() == Output::Silent ? std::optional<QByteArray>("null") : std::nullopt);
        platform_ = std::make_unique<LinuxPlatform>(QStringList{});
    }

    // Members go in reverse order: the platform first, then the environment setting, then the
    // folder with the images.
    DiscFolder discs_;
    std::optional<ScopedEnv> audio_;
    std::unique_ptr<LinuxPlatform> platform_;
};

// An absent image opens as an empty drive by the rules of every device (CdAudioDeviceContract.h);
// so does an image that does not read.
TEST_P(LinuxCdAudioDeviceTest, JunkOrBinlessImageOpensAsAnEmptyDrive)
{
    QFile junk(discs_.Path("junk.cue"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a cue sheet\n");
    junk.close();
    const QString lonely = discs_.Make("lonely", {"--tracks", "2", "--seconds", "4"});
    // The sheet itself stays valid, so this image fails for its missing data and the junk one for
    // its text.
    ASSERT_TRUE(QFile::remove(discs_.Path("lonely.bin")));
    for (const QString& image : {junk.fileName(), lonely}) {
        SCOPED_TRACE(image.toStdString());
        auto device = platform_->CreateCdAudioDevice();
        // Resolve turns the path into a drive letter and Find gives the drive of that letter. Open
        // succeeds even though the image cannot be read, and the checks below see the drive as
        // empty.
        ASSERT_EQ(device->Open(*platform_->Drives().Find(platform_->Drives().Resolve(image))), CdError::None);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_FALSE(device->IsReady());
        EXPECT_FALSE(device->ReadToc());
        EXPECT_EQ(device->Mode(), CdMode::NotReady);
        NoticeLog log;
        device->Play(0, kOneSecond, log.Handler());
        // Play reports the failure through the handler, as one notice, so the test has to wait for
        // it.
        ASSERT_TRUE(log.WaitFor(1));
        EXPECT_EQ(log.codes, std::vector<int>{kNoticeFailure});
    }
}

// gtest appends these names to the test names. They must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, LinuxCdAudioDeviceTest, ::testing::Values(Output::Pulse, Output::Silent),
    [](const ::testing::TestParamInfo<Output>& param) {
        return param.param == Output::Pulse ? std::string("Pulse") : std::string("Silent");
    });

// Without an audio server the device still plays, on the silent clocked output.
TEST(LinuxCdAudioDeviceWithoutServer, PlaysAndCompletesSilently)
{
    // Cleared so that the device really tries a server. The address below then leads to a socket
    // that does not exist.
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
    // 75 / 2 is 37 in whole numbers, so the range lasts about 493 ms. The limit of 450 below
    // leaves room for timing and still catches a range that completes without being clocked.
    device->Play(0, kOneSecond / 2, log.Handler());
    EXPECT_EQ(device->Mode(), CdMode::Playing);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(clock.elapsed(), 450);
}

// What this process writes to standard error while the object lives.
class StderrCapture {
public:
    // The original standard error is duplicated first, so that Release can bring it back after the
    // descriptor is redirected.
    StderrCapture() : saved_(dup(STDERR_FILENO))
    {
        file_.open();
        // Redirects the descriptor itself, so text from C libraries and other threads is caught as
        // well as that from C++ streams.
        dup2(file_.handle(), STDERR_FILENO);
    }
    // A test that leaves early on a failed ASSERT still gets its standard error back here.
    ~StderrCapture() { Release(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Whether what was written so far holds the text.
    bool Holds(const QString& text) const
    {
        // Opens the file a second time by name. The descriptor of file_ shares its position with
        // standard error, so seeking there would make later messages overwrite earlier ones.
        QFile written(file_.fileName());
        return written.open(QIODevice::ReadOnly) && QString::fromUtf8(written.readAll()).contains(text);
    }

    // The lines written, standard error then back where it was.
    QStringList Release()
    {
        // The mark of -1 keeps a second call, such as the destructor's, from closing a descriptor
        // number that may be in use for something else by then.
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        // Comes after standard error is restored, because moving the shared position earlier would
        // disturb writes still going to the file.
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryFile file_;
    int saved_;
};

// The tone quenda-makedisc writes is half of full scale (RMS about 11585).
constexpr double kSoundingRms = 2000.0;

// The device is opened after the private server has started. The disc lasts 12 seconds, longer
// than any range played here, so no range runs into the disc's end.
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
        // Taken anew by every call, so a test may start another range between two calls without
        // this counting as a step back.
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

    // In reverse order the device goes first, then its platform, the images and the server, and
    // the environment is restored last.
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
    // 3 * 75 / 2 is sector 112 of 150, well after the kill near sector 37. Reaching it shows that
    // something other than the server now drives the position.
    ASSERT_TRUE(PlaysPast(3 * kOneSecond / 2)) << "the position goes on without the server";
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    // The range lasts 2000 ms. A device that gave up the clock at the loss and completed at once
    // would be far below 1800.
    EXPECT_GE(clock.elapsed(), 1800) << "the rest of the range is still clocked";
    // The end of a range is not part of it: playing 0 to 150 leaves the position at 149.
    EXPECT_EQ(device_->PositionLsn(), 2 * kOneSecond - 1);
    // Time for a second, unwanted notice to arrive. Without it the count would be checked too
    // early to show one.
    QTest::qWait(300);
    EXPECT_EQ(log.codes.size(), 1u) << "exactly one notice per request";
}

TEST_F(LinuxCdAudioDeviceServerLoss, ThePlayAfterTheServerRestartsIsHeard)
{
    NoticeLog lost;
    device_->Play(0, kOneSecond, lost.Handler());
    ASSERT_TRUE(PlaysPast(kOneSecond / 4));
    server_.Kill();
    // The first range must be over before the server returns, so that the next Play is what brings
    // the sound back.
    ASSERT_TRUE(lost.WaitFor(1));
    ASSERT_EQ(lost.codes, std::vector<int>{kNoticeSuccessful});
    ASSERT_TRUE(server_.Start());

    NoticeLog heard;
    device_->Play(2 * kOneSecond, 10 * kOneSecond, heard.Handler());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_.HasCdAudioStream(); }, 5000))
        << "the new server never got the stream";
    // Lets a second of the new range pass before the level is measured.
    ASSERT_TRUE(PlaysPast(3 * kOneSecond));
    EXPECT_GT(server_.SinkLevel(), kSoundingRms) << "the disc is heard on the new server";
    EXPECT_TRUE(heard.codes.empty());
    // The range runs to second 10, so it is still playing here and ends with the aborted notice,
    // not the successful one.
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
    // Playing on to sector 75 shows that the silent output has taken over before the server comes
    // back.
    ASSERT_TRUE(PlaysPast(kOneSecond));
    // No new Play follows. The device has to find the server by itself and move the running range
    // over.
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.HasCdAudioStream(); }, 6000))
        << "no new stream within the retry interval";
    const int handedOver = device_->PositionLsn();
    EXPECT_LT(handedOver, 6 * kOneSecond) << "the range was not over when the stream came back";
    // Starts from the position at the moment the stream was seen, so what is measured next was
    // played after the return. PlaysPast also checks that the change of output does not set the
    // position back.
    ASSERT_TRUE(PlaysPast(handedOver + kOneSecond / 4));
    EXPECT_GT(server_.SinkLevel(), kSoundingRms) << "the rest of the range is heard";
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    // The range is 8000 ms long. Skipping ahead at either change of output would shorten the time.
    EXPECT_GE(clock.elapsed(), 7800) << "the whole range took its length to play";
    EXPECT_EQ(device_->PositionLsn(), 8 * kOneSecond - 1);
}

} // namespace

TEST_P(LinuxCdAudioDeviceTest, AnImageThatAppearsIsHeldOnceTheTrayCloses)
{
    const QString later = discs_.Path("later.cue");
    auto device = platform_->CreateCdAudioDevice();
    // The path gets its drive letter before the file exists, and the same letter is used for both
    // devices below.
    const QChar letter = platform_->Drives().Resolve(later);
    ASSERT_EQ(device->Open(*platform_->Drives().Find(letter)), CdError::None);
    ASSERT_FALSE(device->IsReady());
    // Make returns the path of the sheet it wrote. Comparing it with later proves that the image
    // appeared exactly where the open drive points.
    ASSERT_EQ(discs_.Make("later", {"--tracks", "1", "--seconds", "4"}), later) << discs_.Error().toStdString();
    device->Eject();
    device->CloseTray();
    EXPECT_TRUE(device->IsReady());
    auto second = platform_->CreateCdAudioDevice();
    // A second device on the same drive is refused, which shows that the first holds the image and
    // does not merely report it ready.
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
    // Two more plays while the server is away. If a play told the loss again, the count of 2 below
    // would be exceeded.
    device_->Play(kOneSecond, 10 * kOneSecond, log.Handler());
    device_->Play(2 * kOneSecond, 10 * kOneSecond, log.Handler());
    ASSERT_TRUE(server_.Start());
    device_->Play(3 * kOneSecond, 10 * kOneSecond, log.Handler());
    // The server lists the stream before the stream is ready on this side (PipeWire does):
    // the output has come back once the return is told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stderrLines.Holds(QStringLiteral("the audio server is back")); }, 5000));
    server_.Kill();
    // Sector 300 lies past the start at 225, so the range has gone on after the second kill and
    // that loss has had time to be told.
    ASSERT_TRUE(PlaysPast(4 * kOneSecond));
    device_->Stop();

    const QString lines = stderrLines.Release().join(QLatin1Char('\n'));
    EXPECT_EQ(lines.count(QStringLiteral("no audio server")), 2) << lines.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("the audio server is back")), 1) << lines.toStdString();
    // The return has to stand before the last loss message, which rules out both losses being told
    // first and the return afterwards.
    EXPECT_LT(lines.indexOf(QStringLiteral("is back")), lines.lastIndexOf(QStringLiteral("no audio server")));
}

namespace {

// The first device of a platform plays through the stream prepared before it was made.
class LinuxCdAudioDevicePreparedSound : public ::testing::Test {
protected:
    // Makes no platform. The tests do that themselves, because the sound must be prepared while
    // the server is already running.
    void SetUp() override
    {
        QUENDA_NEEDS(server_.Start(), "cannot start a private pulseaudio server");
        cue_ = discs_.Make("early", {"--tracks", "1", "--seconds", "4", "--tone"});
        ASSERT_FALSE(cue_.isEmpty()) << discs_.Error().toStdString();
    }

    std::unique_ptr<CdAudioDevice> OpenFirstDevice(LinuxPlatform& system)
    {
        auto device = system.CreateCdAudioDevice();
        EXPECT_EQ(device->Open(*system.Drives().Find(system.Drives().Resolve(cue_))), CdError::None);
        return device;
    }

    ScopedEnv audio_{"QUENDA_AUDIO", std::nullopt};
    PrivateServer server_;
    DiscFolder discs_;
    QString cue_;
};

TEST_F(LinuxCdAudioDevicePreparedSound, TheStreamIsReadyBeforeTheDeviceAndTheFirstPlayIsHeardOnIt)
{
    LinuxPlatform system(os::PrepareSound());
    // No device exists yet, so a stream on the server can come from the preparation alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.HasCdAudioStream(); }, 5000))
        << "the server was not contacted before a device existed";
    const auto device = OpenFirstDevice(system);
    NoticeLog log;
    device->Play(0, 2 * kOneSecond, log.Handler());
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->PositionLsn() > kOneSecond / 2; }, 5000));
    EXPECT_GT(server_.SinkLevel(), kSoundingRms) << "the range is heard on the prepared stream";
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
}

// A loss before the device took the stream over is told to the device as any later loss.
TEST_F(LinuxCdAudioDevicePreparedSound, AStreamLostBeforeTheDeviceTookItOverPlaysOnSilently)
{
    LinuxPlatform system(os::PrepareSound());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.HasCdAudioStream(); }, 5000));
    // Killed between the preparation and the first device, so the stream that the device takes
    // over is already dead.
    server_.Kill();
    // Capturing starts after the kill and before the device is made, so the message found at the
    // end was written once this test had begun to set the device up.
    StderrCapture stderrLines;
    const auto device = OpenFirstDevice(system);
    NoticeLog log;
    QElapsedTimer clock;
    clock.start();
    device->Play(0, kOneSecond / 2, log.Handler());
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(clock.elapsed(), 450) << "the range is clocked by the silent output";
    EXPECT_TRUE(stderrLines.Holds(QStringLiteral("no audio server")));
}

} // namespace
