// Gapless joins on the real device and a PulseAudio null sink of the test's own
// (no other test's sound in it), judged on a recording of the sink's monitor: one
// stream, never restarted at a join, so the monitor holds every frame heard.
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"
#include "support/Needs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace platform;
using quenda_test::DiscFolder;
using quenda_test::ScopedEnv;

// 100 sectors are 58,800 frames: whole periods of a 441 Hz sine (100 frames), so
// every track starts at phase 0 and any order of them is one unbroken sine.
constexpr int kTrackSectors = 100;

// The left channel of what the null sink plays while the object lives.
class Recording {
public:
    explicit Recording(const QString& file) : file_(file)
    {
        quenda_test::ChildProcess::Options options;
        options.outputFile = file_;
        started_ = parec_.Start("parec",
            {"--device=" + QFile::encodeName(quenda_test::PrivateServer::Sink()).toStdString() + ".monitor",
                "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20", "--raw"},
            options);
        // Recording has begun once the monitor delivers.
        started_ = started_ && QTest::qWaitFor([this] { return RecordedBytes() > 0; }, 10000);
    }
    bool Started() const { return started_; }
    // What was recorded, once the recording covers the next 300 ms too: what was played last
    // reaches the monitor a little later.
    std::vector<qint16> Stop()
    {
        const qint64 tail = RecordedBytes() + kBytesPerSecond * 3 / 10;
        EXPECT_TRUE(QTest::qWaitFor([&] { return RecordedBytes() >= tail; }, 10000)) << "the recording stopped";
        parec_.Signal(SIGTERM);
        parec_.WaitForFinished(3000);
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read the recording " << qPrintable(file_) << ": "
                          << qPrintable(file.errorString());
            return {};
        }
        const QByteArray bytes = file.readAll();
        const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
        std::vector<qint16> left(static_cast<std::size_t>(bytes.size() / 4));
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = samples[2 * i];
        return left;
    }

private:
    static constexpr qint64 kBytesPerSecond = 44100 * 4;

    qint64 RecordedBytes() const { return QFileInfo(file_).size(); }

    QString file_;
    quenda_test::ChildProcess parec_;
    bool started_ = false;
};

// Frames in runs of at least two zeros between the first and the last sound: a
// sine's zero crossings are single frames.
std::size_t SilentFrames(const std::vector<qint16>& s, std::size_t from, std::size_t to)
{
    std::size_t silent = 0;
    for (std::size_t i = from; i < to;) {
        std::size_t run = 0;
        while (i + run < to && s[i + run] == 0)
            ++run;
        silent += run >= 2 ? run : 0;
        i += std::max<std::size_t>(run, 1);
    }
    return silent;
}

// Frames that differ from the frame one period before: a lost, repeated or
// shifted frame anywhere breaks the sine's period.
std::size_t PhaseBreaks(const std::vector<qint16>& s, std::size_t from, std::size_t to)
{
    std::size_t breaks = 0;
    for (std::size_t i = from + 100; i < to; ++i)
        breaks += std::abs(s[i] - s[i - 100]) > 2;
    return breaks;
}

std::pair<std::size_t, std::size_t> Sounding(const std::vector<qint16>& s)
{
    std::size_t first = 0;
    while (first + 1 < s.size() && (s[first] == 0 && s[first + 1] == 0))
        ++first;
    std::size_t last = s.size();
    while (last > first + 1 && s[last - 1] == 0 && s[last - 2] == 0)
        --last;
    return {first, last};
}

// Amplitude of a frequency in a Hann-windowed stretch of the recording.
double Amplitude(const std::vector<qint16>& s, std::size_t from, std::size_t n, double hz)
{
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
        const double phase = 2 * std::numbers::pi * hz * double(i) / 44100.0;
        re += w * s[from + i] * std::cos(phase);
        im += w * s[from + i] * std::sin(phase);
    }
    return 4 * std::hypot(re, im) / double(n);
}

// Stretches of 200 frames (every 50) in which the tone of hz is the loudest of
// the discs' tones (440 Hz x 1, 2, 3) and sounds at a quarter of their amplitude
// or more. A cut from one tone to another spreads some sound to the tones
// between, never as much as the two tones themselves hold.
int StretchesWith(const std::vector<qint16>& s, double hz)
{
    int found = 0;
    for (std::size_t i = 0; i + 200 <= s.size(); i += 50) {
        const double amplitude = Amplitude(s, i, 200, hz);
        bool loudest = amplitude > 0.25 * 16384;
        for (const double other : {440.0, 880.0, 1320.0})
            loudest = loudest && (other == hz || Amplitude(s, i, 200, other) < amplitude);
        found += loudest;
    }
    return found;
}

class GaplessPlaybackTest : public ::testing::Test {
public:
    int Start(int track) const { return toc_.Track(track)->startLsn; }
    int End(int track) const { return Start(track) + toc_.TrackLengthSectors(track); }

protected:
    void SetUp() override { QUENDA_NEEDS(server_.Start(), "cannot start a private pulseaudio server"); }

    std::unique_ptr<CdAudioDevice> Open(const QStringList& options)
    {
        const QString cue = discs_.Make(QStringLiteral("disc%1").arg(++count_), options);
        if (cue.isEmpty()) {
            ADD_FAILURE() << discs_.Error().toStdString();
            return nullptr;
        }
        auto device = system_.CreateCdAudioDevice();
        if (device->Open(*system_.Drives().Find(system_.Drives().Resolve(cue))) != CdError::None)
            return nullptr;
        toc_ = *device->ReadToc();
        return device;
    }

    // Plays the tracks one after the other as the deck does: the next one is
    // named when a track starts and asked for when its success notice arrives.
    bool PlayInOrder(CdAudioDevice& device, const std::vector<int>& order)
    {
        std::size_t done = 0;
        std::function<void(std::size_t)> play = [&](std::size_t i) {
            device.Play(Start(order[i]), End(order[i]), [&, i](int code) {
                EXPECT_EQ(code, kNoticeSuccessful);
                done = i + 1;
                if (i + 1 < order.size())
                    play(i + 1);
            });
            if (i + 1 < order.size())
                device.PrepareNext(Start(order[i + 1]), End(order[i + 1]));
        };
        play(0);
        return QTest::qWaitFor([&] { return done == order.size(); }, 30000);
    }

    // Plays track 1 with track 2 prepared until half a second of it is left or,
    // nearJoin, until the audio server has been handed frames of track 2.
    bool IntoTheLastSecond(CdAudioDevice& device, bool nearJoin)
    {
        device.Play(Start(1), End(1), [](int) {});
        device.PrepareNext(Start(2), End(2));
        const auto handed = [&] {
            return static_cast<LinuxCdAudioDevice&>(device).FramesDelivered() > std::uint64_t(End(1)) * 588;
        };
        return QTest::qWaitFor([&] { return nearJoin ? handed() : device.PositionLsn() >= End(1) - kSectorsPerSecond; },
            10000);
    }

    ScopedEnv audio_{"QUENDA_AUDIO", std::nullopt};
    // Frames are judged one by one in the recording: a server that resamples the disc's
    // rate and back (PipeWire's graph runs at 48000 Hz) would change them.
    ScopedEnv rate_{"QUENDA_AUDIO_RATE", QByteArray("44100")};
    quenda_test::PrivateServer server_;
    DiscFolder discs_;
    int count_ = 0;
    LinuxPlatform system_{QStringList{}};
    Toc toc_;
};

TEST_F(GaplessPlaybackTest, ASineCutIntoTracksPlaysOnWithoutSilenceOrPhaseJumpInEveryOrder)
{
    const QString frames = QString::number(kTrackSectors);
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    for (const Case& c : {Case{"disc order", {1, 2, 3}}, Case{"random order with repeat's wrap", {3, 1, 2, 2, 3}}}) {
        SCOPED_TRACE(c.name);
        auto device = Open({"--tracks", "3", "--frames", frames + "," + frames + "," + frames, "--sine", "441"});
        ASSERT_TRUE(device);
        Recording recording(discs_.Path(QStringLiteral("recording.raw")));
        ASSERT_TRUE(recording.Started());
        ASSERT_TRUE(PlayInOrder(*device, c.order));
        const std::vector<qint16> heard = recording.Stop();
        const auto [first, last] = Sounding(heard);
        const std::size_t expected = c.order.size() * kTrackSectors * 588;
        // The monitor may lose a few hundred frames as the stream starts.
        EXPECT_NEAR(double(last - first), double(expected), 2000.0);
        EXPECT_EQ(SilentFrames(heard, first, last), 0u);
        EXPECT_EQ(PhaseBreaks(heard, first + 1000, last), 0u);
    }
}

TEST_F(GaplessPlaybackTest, NoSampleOfThePreparedTrackIsHeardAfterAnInterruptionInTheLastSecond)
{
    // Track k sounds 440 Hz x k: the prepared track 2 is the only one at 880 Hz.
    struct Case {
        const char* name;
        std::function<void(GaplessPlaybackTest&, CdAudioDevice&)> interrupt;
        bool nearJoin = false;
    };
    const std::vector<Case> cases = {
        {"Pause", [](GaplessPlaybackTest&, CdAudioDevice& d) { d.Pause(); }},
        {"Stop", [](GaplessPlaybackTest&, CdAudioDevice& d) { d.Stop(); }},
        {"a pick", [](GaplessPlaybackTest& t, CdAudioDevice& d) { d.Play(t.Start(3), t.End(3), [](int) {}); }},
        {"a skip",
            [](GaplessPlaybackTest& t, CdAudioDevice& d) {
                d.Play(t.End(1) - kSectorsPerSecond, t.End(1), [](int) {});
            }},
        {"a changed order", [](GaplessPlaybackTest& t, CdAudioDevice& d) { d.PrepareNext(t.Start(3), t.End(3)); }},
        {"a changed order once the server holds the prepared track's start",
            [](GaplessPlaybackTest& t, CdAudioDevice& d) { d.PrepareNext(t.Start(3), t.End(3)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = Open({"--tracks", "3", "--seconds", "4", "--tone"});
        ASSERT_TRUE(device);
        Recording recording(discs_.Path(QStringLiteral("interrupted.raw")));
        ASSERT_TRUE(recording.Started());
        ASSERT_TRUE(IntoTheLastSecond(*device, c.nearJoin));
        // The case holds only if the interruption comes before the join is heard; a wait
        // that woke too late on a busy machine says so rather than blaming the device.
        ASSERT_LT(device->PositionLsn(), End(1)) << "the join was heard before the interruption";
        c.interrupt(*this, *device);
        QTest::qWait(2500);
        device->Stop();
        const std::vector<qint16> heard = recording.Stop();
        EXPECT_GT(StretchesWith(heard, 440), 0) << "track 1 was heard";
        EXPECT_EQ(StretchesWith(heard, 880), 0) << "nothing of track 2";
    }
}

} // namespace
