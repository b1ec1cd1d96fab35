// The volume devices against a real PulseAudio server of the test's own, which the
// test can take away, bring back and give new sinks without disturbing other tests.

#include "LinuxCdTest.h"
#include "platform/linux/audio/PulseAuxDevices.h"
#include "support/Needs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::os::PulseAuxDevices;
using quenda_test::PrivateServer;

namespace {

// Device numbers as the calls take them; the first test pins each to its name.
constexpr int kCd = 0;
constexpr int kMaster = 1;
// Upper limit for a change to travel through the server; the waits end as soon as their condition
// holds.
constexpr int kEventLimitMs = 2000;
// The default sink of the private server: the master line.
const QString kSink = PrivateServer::Sink();
// Two channels, which the volumes that OwnStream fills in have to match.
constexpr pa_sample_spec kSpec = {PA_SAMPLE_S16LE, 44100, 2};

// Runs to its end before returning, so a change is with the server when the test goes on. A
// failing command marks the test as failed but does not stop it.
QByteArray Pactl(const QStringList& arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    pactl.waitForFinished(10000);
    EXPECT_EQ(pactl.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                   << pactl.readAllStandardError().toStdString();
    return pactl.readAllStandardOutput();
}

QJsonArray PactlList(const QString& what)
{
    // Output that is not a JSON array gives an empty array, which callers see as nothing listed.
    return QJsonDocument::fromJson(Pactl({"-f", "json", "list", what})).array();
}

// The raw server volume of every channel of one sink or sink input.
QJsonObject VolumeOf(const QString& what, const std::function<bool(const QJsonObject&)>& which)
{
    // The first match wins. Without one the result is an empty object, for which Channel() gives
    // -1.
    for (const QJsonValue& item : PactlList(what)) {
        if (which(item.toObject()))
            return item.toObject()[QStringLiteral("volume")].toObject();
    }
    return {};
}

int Channel(const QJsonObject& volume, const char* channel)
{
    // -1 stands for a missing channel or an absent sink, so it cannot be mistaken for a real
    // volume of 0.
    return volume[QLatin1String(channel)].toObject()[QStringLiteral("value")].toInt(-1);
}

QJsonObject SinkVolume(const QString& name)
{
    return VolumeOf(QStringLiteral("sinks"), [&](const QJsonObject& s) { return s[QStringLiteral("name")] == name; });
}

QJsonObject InputVolume(std::uint32_t index)
{
    return VolumeOf(QStringLiteral("sink-inputs"),
        [&](const QJsonObject& s) { return s[QStringLiteral("index")].toInt() == static_cast<int>(index); });
}

// A playback stream of this process, corked, as the deck's output makes one.
class OwnStream {
public:
    // Connects step by step: the loop thread, the context, then the stream, each waited for before
    // the next. If the context never gets ready, stream_ stays null and the index invalid, so
    // tests that need the stream check Index().
    explicit OwnStream(std::optional<pa_volume_t> initial = std::nullopt, const char* name = "CD Audio")
    {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        // The loop already runs in its own thread, so context and stream are touched only with its
        // lock held.
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "test stream");
        // Without autospawn the library does not start a server of its own when none answers.
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_unlock(loop_);
        if (!WaitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }))
            return;
        pa_threaded_mainloop_lock(loop_);
        stream_ = pa_stream_new(context_, name, &kSpec, nullptr);
        pa_cvolume volume;
        // The structure is filled only when a volume was asked for, and only then is its address
        // passed on. Otherwise the null pointer leaves the starting volume to the server.
        if (initial)
            pa_cvolume_set(&volume, 2, *initial);
        pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_START_CORKED, initial ? &volume : nullptr,
            nullptr);
        pa_threaded_mainloop_unlock(loop_);
        if (WaitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }))
            index_ = pa_stream_get_index(stream_);
        // PipeWire's pulse server leaves the volume a stream asks for aside (a new stream
        // plays at 100 %): there it is set once the stream is there.
        if (initial && index_ != PA_INVALID_INDEX && PrivateServer::Kind() == QLatin1String("pipewire")) {
            pa_threaded_mainloop_lock(loop_);
            pa_operation* set = pa_context_set_sink_input_volume(context_, index_, &volume, nullptr, nullptr);
            pa_threaded_mainloop_unlock(loop_);
            // A null operation counts as finished, so a request that could not be sent does not
            // use up the whole time limit.
            WaitFor([set] { return !set || pa_operation_get_state(set) != PA_OPERATION_RUNNING; });
            if (set)
                pa_operation_unref(set);
        }
    }
    ~OwnStream()
    {
        // The order matters: stream before context, both under the lock, and the lock released
        // before the stop. Stopping waits for the loop thread, which could not finish while this
        // thread held the lock.
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    // The class owns raw PulseAudio handles; a copy would release them twice.
    OwnStream(const OwnStream&) = delete;
    OwnStream& operator=(const OwnStream&) = delete;

    // PA_INVALID_INDEX when the stream did not connect.
    std::uint32_t Index() const { return index_; }

private:
    // Polls a condition under the loop lock, letting go between tries so the loop thread can move
    // the state on. Call it without holding the lock, or that thread stays blocked until the time
    // runs out. It also runs the Qt event loop meanwhile.
    bool WaitFor(const std::function<bool()>& ready)
    {
        return QTest::qWaitFor(
            [&] {
                pa_threaded_mainloop_lock(loop_);
                const bool done = ready();
                pa_threaded_mainloop_unlock(loop_);
                return done;
            },
            5000);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint32_t index_ = PA_INVALID_INDEX;
};

// Passing std::nullopt waits for the line to go away, which is different from waiting for volume
// 0.
bool Reads(const PulseAuxDevices& devices, int device, std::optional<std::uint32_t> value)
{
    return QTest::qWaitFor([&] { return devices.GetVolume(device) == value; }, kEventLimitMs);
}

bool Present(const PulseAuxDevices& devices, int device)
{
    // Waits for any value at all, 0 included, for tests that only need the line to be there.
    return QTest::qWaitFor([&] { return devices.GetVolume(device).has_value(); }, kEventLimitMs);
}

class PulseAuxDevicesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so sinks loaded and volumes set in one do not
    // carry over to the next.
    void SetUp() override { QUENDA_NEEDS(server.Start(), "cannot start a private pulseaudio server"); }
    PrivateServer server;
};

} // namespace

TEST_F(PulseAuxDevicesTest, SetsAndReadsTheStreamAndTheDefaultSink)
{
    OwnStream stream;
    ASSERT_NE(stream.Index(), PA_INVALID_INDEX);
    PulseAuxDevices devices;
    ASSERT_EQ(devices.Count(), 2);
    EXPECT_EQ(devices.GetCaps(kCd)->name, QStringLiteral("CD Audio"));
    EXPECT_EQ(devices.GetCaps(kMaster)->name, QStringLiteral("Master Volume"));
    // The low 16 bits are left and the high 16 bits right. The server's 100 % is 65536, one more
    // than a word holds, and reads as 0xFFFF.
    EXPECT_TRUE(Reads(devices, kMaster, 0xFFFFFFFF)) << "100 % is full scale";
    EXPECT_TRUE(Reads(devices, kCd, 0xFFFFFFFF));

    ASSERT_TRUE(devices.SetVolume(kMaster, 0x88888888));
    EXPECT_EQ(devices.GetVolume(kMaster), 0x88888888u) << "a write reads back at once";
    // Different words show which side is which: 0x2222 is left and 0xEEEE right. Scaled from 65535
    // to 65536, 8738 stays 8738 and 61166 becomes 61167. In the same way 0x8888, 34952, becomes
    // the 34953 expected of the sink.
    ASSERT_TRUE(devices.SetVolume(kCd, 0xEEEE2222));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Channel(SinkVolume(kSink), "front-left") == 34953; }, kEventLimitMs))
        << "level 4 is 53 %";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Channel(InputVolume(stream.Index()), "front-left") == 8738; }, kEventLimitMs));
    EXPECT_EQ(Channel(InputVolume(stream.Index()), "front-right"), 61167);
    // The server's own change reports keep the values that were written.
    QTest::qWait(200);
    // Scaling back has to round to the same word: 34953 * 65535 / 65536 is about 34952.5, just
    // below the half, and gives 0x8888 again.
    EXPECT_EQ(devices.GetVolume(kMaster), 0x88888888u);
    EXPECT_EQ(devices.GetVolume(kCd), 0xEEEE2222u);
}

TEST_F(PulseAuxDevicesTest, ChangesMadeElsewhereAreSeen)
{
    OwnStream stream;
    PulseAuxDevices devices;
    ASSERT_TRUE(Present(devices, kMaster) && Present(devices, kCd));
    struct Case {
        QStringList command;
        int device;
        std::uint32_t value;
    };
    const QString input = QString::number(stream.Index());
    // The cases run in order on one sink and one stream. 40 % of 65536 is 26214, or 0x6666; 150 %
    // is cut to full scale; two values set left, then right. The mute comes last for the sink
    // because it stays on and would make later sink cases read 0.
    const Case cases[] = {
        {{"set-sink-volume", kSink, "40%"}, kMaster, 0x66666666},
        {{"set-sink-volume", kSink, "150%"}, kMaster, 0xFFFFFFFF},
        {{"set-sink-volume", kSink, "0x4000", "0x8000"}, kMaster, 0x80004000},
        {{"set-sink-mute", kSink, "1"}, kMaster, 0},
        {{"set-sink-input-volume", input, "0"}, kCd, 0},
        {{"set-sink-input-volume", input, "100%"}, kCd, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        Pactl(c.command);
        // 0xDEAD in the message means that the device had no value at all.
        EXPECT_TRUE(Reads(devices, c.device, c.value)) << c.command.join(' ').toStdString() << " read " << std::hex
                                                       << devices.GetVolume(c.device).value_or(0xDEAD);
    }
}

TEST_F(PulseAuxDevicesTest, AWriteUnmutesAMutedLine)
{
    PulseAuxDevices devices;
    ASSERT_TRUE(Present(devices, kMaster));
    Pactl({"set-sink-mute", kSink, "1"});
    ASSERT_TRUE(Reads(devices, kMaster, 0));
    ASSERT_TRUE(devices.SetVolume(kMaster, 0x22222222));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The mute flag is taken from the server itself, since the device's own reading could
            // not tell an unmuted sink from a remembered write. A sink missing from the list
            // counts as not yet done.
            for (const QJsonValue& sink : PactlList("sinks")) {
                if (sink[QStringLiteral("name")] == kSink)
                    return !sink[QStringLiteral("mute")].toBool();
            }
            return false;
        },
        kEventLimitMs));
    // The write must do both: lift the mute and set the new level, 0x2222 or 8738.
    EXPECT_EQ(Channel(SinkVolume(kSink), "front-left"), 8738);
    EXPECT_EQ(devices.GetVolume(kMaster), 0x22222222u);
}

TEST_F(PulseAuxDevicesTest, ASurroundSinkTakesLeftOnTheLeftSideAndRightElsewhere)
{
    // The sink is loaded and made the default before the devices exist, so the master line starts
    // out on six channels.
    Pactl({"load-module", "module-null-sink", "sink_name=six", "channels=6", "channel_map=surround-51"});
    Pactl({"set-default-sink", "six"});
    PulseAuxDevices devices;
    ASSERT_TRUE(Reads(devices, kMaster, 0xFFFFFFFF));
    // Left is 0x4444, 17476, and right 0xCCCC, which scales from 52428 to 52429. Centre and LFE
    // belong to neither side and take the right value.
    ASSERT_TRUE(devices.SetVolume(kMaster, 0xCCCC4444));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Channel(SinkVolume("six"), "front-left") == 17476; }, kEventLimitMs));
    const QJsonObject volume = SinkVolume("six");
    for (const char* left : {"front-left", "rear-left"})
        EXPECT_EQ(Channel(volume, left), 17476) << left;
    for (const char* other : {"front-right", "rear-right", "front-center", "lfe"})
        EXPECT_EQ(Channel(volume, other), 52429) << other;
    // In the order of surround-51: front left, front right, rear left, rear right, centre, LFE.
    Pactl({"set-sink-volume", "six", "0x1000", "0x2000", "0x3000", "0x4000", "0x5000", "0x6000"});
    EXPECT_TRUE(Reads(devices, kMaster, 0x20001000)) << "front left and front right are read";
}

TEST_F(PulseAuxDevicesTest, FollowsAChangeOfTheDefaultSink)
{
    Pactl({"load-module", "module-null-sink", "sink_name=two"});
    // A volume other than the first sink's 100 % makes the two distinguishable: reading 0x20002000
    // proves that the master line has moved.
    Pactl({"set-sink-volume", "two", "0x2000"});
    PulseAuxDevices devices;
    ASSERT_TRUE(Reads(devices, kMaster, 0xFFFFFFFF));
    Pactl({"set-default-sink", "two"});
    ASSERT_TRUE(Reads(devices, kMaster, 0x20002000));
    ASSERT_TRUE(devices.SetVolume(kMaster, 0xAAAAAAAA));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Channel(SinkVolume("two"), "front-left") == 43691; }, kEventLimitMs));
    // Still 65536, so the write of 0xAAAA, 43691 on the server, went to the new default alone.
    EXPECT_EQ(Channel(SinkVolume(kSink), "front-left"), 65536) << "the old default is left alone";
}

TEST_F(PulseAuxDevicesTest, OnlyThisProcesssCdAudioStreamIsTheCdLine)
{
    QProcess other;
    // The right stream name but another process; the Music stream below is the reverse, the right
    // process with the wrong name. Neither may be taken for the CD line.
    other.start(QStringLiteral("pacat"), {"--playback", "--stream-name=CD Audio", "--raw", "/dev/zero"});
    ASSERT_TRUE(other.waitForStarted(5000));
    // Waits until the foreign stream is really on the server; otherwise the checks below could
    // pass just because it had not arrived.
    ASSERT_TRUE(QTest::qWaitFor([] { return PactlList("sink-inputs").size() == 1; }, 5000));
    OwnStream music(std::nullopt, "Music");
    PulseAuxDevices devices;
    ASSERT_TRUE(Present(devices, kMaster));
    bool came = false;
    devices.WhenPresent(kCd, [&] { came = true; });
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // match time to show.
    QTest::qWait(300);
    EXPECT_FALSE(devices.GetVolume(kCd));
    EXPECT_FALSE(came);

    // It connects after the devices are up, restored at 0 %: the action sees that. Only
    // PulseAudio starts a stream at the volume it asks for; PipeWire starts it at 100 %.
    std::optional<std::uint32_t> seen;
    devices.WhenPresent(kCd, [&] { seen = devices.GetVolume(kCd); });
    OwnStream stream(PA_VOLUME_MUTED);
    // Only the first action's flag is waited for, while the check below reads what the second one
    // stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return came; }, kEventLimitMs));
    if (PrivateServer::Kind() == QLatin1String("pulseaudio")) {
        // This is a value of 0, not a missing one: the line counts as present although it is
        // silent.
        EXPECT_EQ(seen, 0u);
    }
    // /dev/zero has no end, so pacat would not stop by itself.
    other.kill();
    other.waitForFinished(5000);
}

TEST_F(PulseAuxDevicesTest, FollowsTheStreamWhenItIsMadeAgain)
{
    PulseAuxDevices devices;
    // The devices are up before the stream, so it has to be noticed as it arrives. Half of 65536
    // is 0x8000 on both sides.
    auto stream = std::make_unique<OwnStream>(PA_VOLUME_NORM / 2);
    ASSERT_TRUE(Reads(devices, kCd, 0x80008000));
    stream.reset();
    ASSERT_TRUE(Reads(devices, kCd, std::nullopt));
    // With no stream there is nothing to write to, and the call says so instead of keeping the
    // value for later.
    EXPECT_FALSE(devices.SetVolume(kCd, 0x88888888));
    // A quarter instead of a half, so that a value remembered from the first stream cannot pass
    // for the new one's.
    stream = std::make_unique<OwnStream>(PA_VOLUME_NORM / 4);
    ASSERT_TRUE(Reads(devices, kCd, 0x40004000));
    ASSERT_TRUE(devices.SetVolume(kCd, 0x88888888));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Channel(InputVolume(stream->Index()), "front-left") == 34953; }, kEventLimitMs));
}

TEST_F(PulseAuxDevicesTest, TheServerGoingAwayAndComingBack)
{
    auto stream = std::make_unique<OwnStream>();
    PulseAuxDevices devices;
    ASSERT_TRUE(Present(devices, kMaster) && Present(devices, kCd));
    server.Kill();
    // The stream is let go after the server has died, so its destructor runs on a connection that
    // is already lost.
    stream.reset();
    EXPECT_TRUE(Reads(devices, kMaster, std::nullopt));
    EXPECT_TRUE(Reads(devices, kCd, std::nullopt));
    EXPECT_FALSE(devices.SetVolume(kMaster, 0x88888888));
    EXPECT_EQ(devices.Count(), 2) << "the numbers stay while the server is away";

    ASSERT_TRUE(server.Start());
    // 40 % is neither the old reading nor the value refused above, so 0x66666666 can only come
    // from the server that was started again.
    Pactl({"set-sink-volume", kSink, "40%"});
    stream = std::make_unique<OwnStream>(PA_VOLUME_NORM / 4);
    // Given longer than the usual limit, as the devices must first connect again by themselves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return devices.GetVolume(kMaster) == 0x66666666u; }, 5000)) << "reconnected";
    EXPECT_TRUE(Reads(devices, kCd, 0x40004000));
    // Reading again is not enough: the write has to reach the new server too, where full scale is
    // 65536.
    ASSERT_TRUE(devices.SetVolume(kMaster, 0xFFFFFFFF));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Channel(SinkVolume(kSink), "front-left") == 65536; }, kEventLimitMs));
}

TEST_F(PulseAuxDevicesTest, ANewStreamIsJudgedByTheVolumeItPlaysAt)
{
    // PipeWire first reports a new stream at 0, before the volume it restores is known.
    PulseAuxDevices devices;
    ASSERT_TRUE(Present(devices, kMaster));
    std::optional<std::uint32_t> seen;
    // The action stores what it reads at the moment it runs. Had it run on an early report of 0,
    // seen would hold 0, the wait would end and the comparison would fail.
    devices.WhenPresent(kCd, [&] { seen = devices.GetVolume(kCd); });
    OwnStream stream;
    ASSERT_NE(stream.Index(), PA_INVALID_INDEX);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 3000));
    EXPECT_EQ(seen, 0xFFFFFFFFu) << "a fresh stream plays at 100 %";
}

// A plain TEST without the fixture, whose SetUp would already have started a server.
TEST(PulseAuxDevicesWithoutServer, TheDevicesComeWithAServerThatStartsLater)
{
    PrivateServer server;
    PulseAuxDevices devices;
    EXPECT_EQ(devices.Count(), 2) << "the numbers are there before the server";
    EXPECT_FALSE(devices.GetVolume(kMaster));
    EXPECT_FALSE(devices.SetVolume(kMaster, 0x88888888));
    // The name can be asked for without a server, unlike the volume.
    EXPECT_EQ(devices.GetCaps(kCd)->name, QStringLiteral("CD Audio"));
    bool ran = false;
    // Registered while nothing can be reached, so the action has to be kept until the line
    // appears.
    devices.WhenPresent(kMaster, [&] { ran = true; });
    QTest::qWait(100);
    EXPECT_FALSE(ran);

    if (!server.Start())
        GTEST_SKIP() << "cannot start a private audio server";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000)) << "the master line came with the server";
    // Read without waiting: once the action has run, the volume must already be there.
    EXPECT_EQ(devices.GetVolume(kMaster), 0xFFFFFFFFu);
}
