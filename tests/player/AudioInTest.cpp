// TAudioIn over the scripted wave input: properties, the ring of buffers, the
// three states and every failure.

#include "platform/fake/FakePlatform.h"
#include "player/visualiser/AudioIO.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::fake::FakeWaveIn;

// Runs TAudioIn against a scripted wave input, with no sound hardware and no waiting. A test
// starts a capture, then Record fills one queued buffer at a time and delivers its notice; that
// leads to OnBufferFilled, whose result decides whether the buffer rejoins the ring. What the
// handlers receive collects in handed and events, to be compared with the counters of TAudioIn and
// the state of the device. Settings and failure knobs have to be in place before StartCapture.
class AudioInTest : public ::testing::Test {
protected:
    AudioInTest() : audioIn(system, nullptr)
    {
        // 512 bytes are 128 whole frames of 16-bit stereo, so rounding to frames leaves the size
        // as it is.
        audioIn.SetBufferSize(512);
        audioIn.SetFrameRate(8000);
        audioIn.SetStereo(true);
        audioIn.OnBufferFilled = [this](std::byte* Buffer, qint32& Size) {
            // The bytes are copied, since the buffer returns to the ring and is filled again.
            handed << QByteArray(reinterpret_cast<const char*>(Buffer), Size);
            return accept;
        };
        audioIn.OnStart = [this](QObject*) { events << QStringLiteral("start"); };
        audioIn.OnStop = [this](QObject*) { events << QStringLiteral("stop"); };
    }

    FakeWaveIn& Device() { return *system.WaveInDevice(); }

    // Buffer n of a test: 512 bytes of the value n.
    static QByteArray Filled(int n) { return QByteArray(512, static_cast<char>(n)); }

    // Records buffers first..last into the ring and delivers their notices.
    void Record(int first, int last)
    {
        // The notice is delivered after each buffer, not once at the end. Otherwise nothing would
        // rejoin the ring and, with four buffers, the fifth Feed would find none queued.
        for (int n = first; n <= last; ++n) {
            // A failure here leaves Record alone; the calling test carries on with its own checks.
            ASSERT_TRUE(Device().Feed(Filled(n))) << "no buffer queued for " << n;
            Device().DeliverNotices();
        }
    }

    // Declared before audioIn, which is built on it: it is constructed first and destroyed last.
    platform::fake::FakePlatform system;
    TAudioIn audioIn;
    QList<QByteArray> handed;
    QStringList events;
    // The handler's answer: true sends the buffer back to the device, false keeps it out of the
    // ring.
    bool accept = true;
};

TEST(AudioInProperties, DefaultsAndClampsOfTheFormatProperties)
{
    platform::fake::FakePlatform system;
    TAudioIn a(system, nullptr);
    EXPECT_EQ(a.BufferSize(), 8192);
    EXPECT_EQ(a.NumBuffers(), 4);
    EXPECT_EQ(a.FrameRate(), 22050);
    EXPECT_FALSE(a.Stereo());
    EXPECT_EQ(a.Quantization(), 16);
    EXPECT_EQ(a.WaveDevice(), -1);
    EXPECT_TRUE(a.LastError().isEmpty());
    EXPECT_FALSE(a.IsCapturing());

    struct Case {
        const char* what;
        std::function<void(TAudioIn&)> set;
        std::function<int(const TAudioIn&)> get;
        int expected;
    };
    const auto bufferSize = [](const TAudioIn& x) { return x.BufferSize(); };
    // Converted to int so that one getter type serves all the properties in the table.
    const auto quantization = [](const TAudioIn& x) { return int(x.Quantization()); };
    const auto buffers = [](const TAudioIn& x) { return x.NumBuffers(); };
    const std::vector<Case> cases = {
        {"BufferSize 100 is raised to 256", [](TAudioIn& x) { x.SetBufferSize(100); }, bufferSize, 256},
        {"BufferSize 514 in 16-bit stereo is whole frames",
            [](TAudioIn& x) {
                // The format comes first because it sets the frame size: at 4 bytes a frame, 514
                // leaves a remainder of 2 and drops to 512.
                x.SetStereo(true);
                x.SetBufferSize(514);
            },
            bufferSize, 512},
        {"BufferSize 515 in 8-bit mono stays",
            [](TAudioIn& x) {
                // One byte a frame, so the odd size 515 is already a whole number of frames.
                x.SetQuantization(8);
                x.SetBufferSize(515);
            },
            bufferSize, 515},
        {"Quantization 12 becomes 16",
            [](TAudioIn& x) {
                // Moves away from the default of 16 first, or a setter that ignored 12 would pass
                // as well.
                x.SetQuantization(8);
                x.SetQuantization(12);
            },
            quantization, 16},
        {"Quantization 4 becomes 8", [](TAudioIn& x) { x.SetQuantization(4); }, quantization, 8},
        {"NumBuffers 1 becomes 2", [](TAudioIn& x) { x.SetNumBuffers(1); }, buffers, 2},
        {"NumBuffers 9 becomes 4", [](TAudioIn& x) { x.SetNumBuffers(9); }, buffers, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so no setting carries over to the next.
        TAudioIn x(system, nullptr);
        c.set(x);
        EXPECT_EQ(c.get(x), c.expected);
    }

    TAudioIn stereo(system, nullptr);
    stereo.SetFrameRate(8000);
    stereo.SetStereo(true);
    // 2 channels × 2 bytes = 4 bytes a frame, and 8000 frames × 4 = 32000 bytes a second.
    EXPECT_EQ(stereo.WaveFormat().nBlockAlign, 4);
    EXPECT_EQ(stereo.WaveFormat().nAvgBytesPerSec, 32000u);
}

TEST_F(AudioInTest, StartQueuesTheRingAndHandsEveryBufferOnInOrder)
{
    ASSERT_TRUE(audioIn.StartCapture());
    EXPECT_EQ(Device().Format().framesPerSecond, 8000);
    EXPECT_EQ(Device().Format().channels, 2);
    EXPECT_EQ(Device().Format().bitsPerSample, 16);
    EXPECT_EQ(Device().Format().fragmentBytes, 512);
    EXPECT_EQ(Device().Device(), -1);
    // The order counts: all four buffers are prepared before the device starts, and they are
    // queued after it.
    EXPECT_EQ(Device().calls.join(QLatin1Char(' ')),
        QStringLiteral("Open -1 Prepare Prepare Prepare Prepare Start Add Add Add Add"));
    EXPECT_TRUE(audioIn.IsCapturing());
    EXPECT_EQ(audioIn.QueuedCount(), 4);

    // Ten buffers through a ring of four use slots again, so this covers the requeueing as well as
    // the order.
    Record(1, 10);
    ASSERT_EQ(handed.size(), 10);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(handed[n - 1], Filled(n)) << "buffer " << n;
    EXPECT_EQ(audioIn.HandledCount(), 10);
    EXPECT_EQ(audioIn.ReturnedCount(), 10);
    // Each accepted buffer went straight back, so the ring is as full as it was after the start.
    EXPECT_EQ(audioIn.QueuedCount(), 4);
    EXPECT_EQ(Device().Queued(), 4);
    EXPECT_EQ(events, QStringList{QStringLiteral("start")});
}

TEST_F(AudioInTest, SecondStartFailsAndTheCaptureGoesOn)
{
    ASSERT_TRUE(audioIn.StartCapture());
    EXPECT_FALSE(audioIn.StartCapture());
    // The refused start leaves its reason in LastError but touches neither the open device nor the
    // ring, as the next five buffers show.
    EXPECT_EQ(audioIn.LastError(), QStringLiteral("Wave Input device is already open"));
    Record(1, 5);
    EXPECT_EQ(handed.size(), 5);
    EXPECT_TRUE(audioIn.IsCapturing());
    EXPECT_TRUE(Device().IsOpen());
}

TEST_F(AudioInTest, StopWhenDrainedCapturesUntilTheLastQueuedBufferIsBack)
{
    ASSERT_TRUE(audioIn.StartCapture());
    Record(1, 2);
    // Four buffers are still with the device at this point. They come back as 3 to 6 and are not
    // queued again, so the capture lasts until the sixth.
    audioIn.StopWhenDrained();
    for (int n = 3; n <= 6; ++n) {
        EXPECT_TRUE(audioIn.IsCapturing()) << "before buffer " << n;
        Record(n, n);
    }
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_FALSE(audioIn.DeviceOpen());
    EXPECT_FALSE(Device().IsOpen());
    // Buffers that return while draining are not handed on: the handler has seen just 1 and 2.
    EXPECT_EQ(handed.size(), 2);
    // One more delivery, so that a stop notice still pending after the close is counted too.
    Device().DeliverNotices();
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    // Closed, a start opens afresh.
    EXPECT_TRUE(audioIn.StartCapture());
}

TEST_F(AudioInTest, HandlerThatRefusesLetsTheRingRunDry)
{
    accept = false;
    ASSERT_TRUE(audioIn.StartCapture());
    // Three refusals leave one buffer of four with the device, which keeps the capture alive; the
    // fourth empties the ring and closes it.
    Record(1, 3);
    EXPECT_TRUE(audioIn.IsCapturing());
    Record(4, 4);
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_FALSE(Device().IsOpen());
    EXPECT_EQ(handed.size(), 4);
    // A refused buffer reaches the handler but does not count as handled.
    EXPECT_EQ(audioIn.HandledCount(), 0);
    Device().DeliverNotices();
    EXPECT_TRUE(events.contains(QStringLiteral("stop")));
}

TEST_F(AudioInTest, WithoutAHandlerBuffersCirculateUntilAStop)
{
    audioIn.OnBufferFilled = nullptr;
    ASSERT_TRUE(audioIn.StartCapture());
    // Three times round the ring: without a handler, each buffer counts as handled and is queued
    // again.
    Record(1, 12);
    EXPECT_EQ(audioIn.HandledCount(), 12);
    EXPECT_EQ(Device().Queued(), 4);
    audioIn.StopNow();
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_FALSE(Device().IsOpen());
}

TEST_F(AudioInTest, StopNowClosesAtOnceAndTheReturnedBuffersAreNotHandedOn)
{
    ASSERT_TRUE(audioIn.StartCapture());
    Record(1, 1);
    // Buffer 1 has been requeued, so four buffers are with the device when it closes.
    audioIn.StopNow();
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_FALSE(audioIn.DeviceOpen());
    Device().DeliverNotices();
    EXPECT_EQ(handed.size(), 1);
    // The one buffer recorded plus the four that the close gave back; those four bypass the
    // handler.
    EXPECT_EQ(audioIn.ReturnedCount(), 5);
    EXPECT_EQ(audioIn.QueuedCount(), 0);
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_EQ(events.count(QStringLiteral("stop")), 1);
}

TEST_F(AudioInTest, AddThatFailsMidCaptureEndsItWhenTheRingRunsDry)
{
    // The start takes four adds and the return of buffer 1 the fifth, so the sixth add, for buffer
    // 2, is the one that fails.
    Device().addsBeforeFailure = 5;
    Device().addFailure = platform::kWaveFailed;
    ASSERT_TRUE(audioIn.StartCapture());
    Record(1, 2); // buffer 1 goes back; buffer 2's add fails
    EXPECT_EQ(audioIn.LastError(), platform::WaveInResultText(platform::kWaveFailed));
    EXPECT_FALSE(audioIn.KeepCapturing());
    // Buffers 3 to 5 are still queued, so the device stays open until they are back. They are not
    // handed on, which keeps handed at 2.
    EXPECT_TRUE(audioIn.IsCapturing());
    Record(3, 5);
    EXPECT_EQ(handed.size(), 2);
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_FALSE(Device().IsOpen());
}

TEST_F(AudioInTest, DeviceThatFailsReturnsItsBuffersAndTheNextStartTriesAgain)
{
    ASSERT_TRUE(audioIn.StartCapture());
    Record(1, 1);
    Device().Fail();
    Device().DeliverNotices();
    EXPECT_FALSE(audioIn.IsCapturing());
    EXPECT_FALSE(Device().IsOpen());
    EXPECT_FALSE(audioIn.LastError().isEmpty());
    ASSERT_TRUE(audioIn.StartCapture());
    // A value not used before the failure, so the last buffer handed on has to come from the
    // second capture.
    Record(2, 2);
    EXPECT_EQ(handed.back(), Filled(2));
}

TEST_F(AudioInTest, FailuresAtStartLeaveTheDeviceClosedWithTheirText)
{
    struct Case {
        const char* what;
        std::function<void(FakeWaveIn&)> knob;
        QString error;
    };
    const QString badDevice = platform::WaveInResultText(platform::kWaveBadDevice);
    const std::vector<Case> cases = {
        {"open", [](FakeWaveIn& d) { d.openResult = platform::kWaveBadDevice; }, badDevice},
        {"prepare", [](FakeWaveIn& d) { d.prepareResult = platform::kWaveBadDevice; }, badDevice},
        {"start", [](FakeWaveIn& d) { d.startResult = platform::kWaveBadDevice; },
            QStringLiteral("Error starting wave record: ") + badDevice},
        {"first add",
            [](FakeWaveIn& d) {
                // Zero adds are let through, so the very first buffer of the ring is refused.
                d.addsBeforeFailure = 0;
                d.addFailure = platform::kWaveBadDevice;
            },
            badDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAudioIn a(system, nullptr);
        a.SetBufferSize(512);
        // The knob reaches `a` because both work on the same system.
        c.knob(Device());
        EXPECT_FALSE(a.StartCapture());
        EXPECT_EQ(a.LastError(), c.error);
        EXPECT_FALSE(a.IsCapturing());
        EXPECT_FALSE(a.DeviceOpen());
        // The steps before the failing one have to be undone: even when the open itself succeeded,
        // the device ends up closed.
        EXPECT_FALSE(Device().IsOpen());
    }
}

TEST_F(AudioInTest, BuffersGrowAtTheOpenWhenTheFormatOutgrewThem)
{
    // The ring changes in steps: fewer buffers first, then a format that permits 515 bytes, then
    // four buffers again. By the start, all four must have room for the new size.
    audioIn.SetNumBuffers(2);
    audioIn.SetStereo(false);
    audioIn.SetQuantization(8);
    audioIn.SetBufferSize(515);
    audioIn.SetNumBuffers(4);
    ASSERT_TRUE(audioIn.StartCapture());
    EXPECT_EQ(Device().Queued(), 4);
    Record(1, 4);
    ASSERT_EQ(handed.size(), 4);
    // The fourth buffer reports the full 515 bytes, although Filled supplies 512.
    EXPECT_EQ(handed[3].size(), 515);
}

} // namespace
