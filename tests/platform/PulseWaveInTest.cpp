// The PulseAudio wave input on a private server with a null sink: which sound it
// records, how buffers come back, and what happens without a server or when the
// server goes away.

#include "LinuxCdTest.h"
#include "platform/linux/audio/PulseWaveIn.h"
#include "support/Needs.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

using namespace platform;
using quenda_test::PrivateServer;
using quenda_test::ScopedEnv;

// With two channels of 16 bits a frame takes 4 bytes, so a buffer holds 128 frames, or 16 ms at
// 8000 Hz.
constexpr int kBufferBytes = 512;
const WaveFormat kDeckFormat{2, 8000, 16, kBufferBytes};

// A playback stream of this process, playing a 440 Hz tone or silence until destroyed.
class Player {
public:
    // A failed connection leaves stream_ null and starts no thread, so tests check Playing()
    // before relying on the sound. The thread starts in the body, after the members it reads have
    // been initialised.
    explicit Player(const char* streamName, bool tone) : tone_(tone)
    {
        const pa_sample_spec spec = {PA_SAMPLE_S16LE, 44100, 2};
        int error = 0;
        stream_ = pa_simple_new(nullptr, "Quenda wave-in test", PA_STREAM_PLAYBACK, nullptr, streamName, &spec, nullptr,
            nullptr, &error);
        if (stream_)
            thread_ = std::thread([this] { Play(); });
    }
    ~Player()
    {
        // The thread must be joined before the stream is freed, since Play() may be inside a write
        // to it. stop_ is read only between chunks, so the join waits for the current write to
        // end.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (stream_)
            pa_simple_free(stream_);
    }
    bool Playing() const { return stream_ != nullptr; }
    void SetTone(bool tone) { tone_ = tone; }

private:
    void Play()
    {
        // One chunk is 441 stereo frames, 10 ms at 44100 Hz. frame counts on across chunks, which
        // keeps the sine free of jumps at their borders.
        std::vector<qint16> chunk(2 * 441);
        long frame = 0;
        while (!stop_) {
            for (std::size_t i = 0; i < chunk.size(); i += 2, ++frame) {
                const double s = tone_
                    ? 16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(frame) / 44100.0)
                    : 0.0;
                chunk[i] = chunk[i + 1] = static_cast<qint16>(std::lrint(s));
            }
            if (pa_simple_write(stream_, chunk.data(), chunk.size() * sizeof(qint16), nullptr) < 0)
                return;
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> tone_;
};

// Runs the event loop, blocking between events as the player's does, until
// `done` holds or `timeoutMs` has passed.
template <typename Predicate>
bool RunUntil(Predicate done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(5);
    // A quit() before exec() would have no effect, so a condition that already holds must skip the
    // loop.
    if (!done())
        loop.exec();
    return done();
}

double Rms(const WaveBuffer& buffer)
{
    // Both channels go into one figure, and the whole Length counts, not just the Recorded part.
    // Length must be at least 2, or there are no samples to divide by.
    const auto* samples = reinterpret_cast<const qint16*>(buffer.Data);
    double sum = 0.0;
    for (int i = 0; i < buffer.Length / 2; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / (buffer.Length / 2));
}

// A ring of four buffers kept circulating through a wave input, as the deck does.
class Ring {
public:
    explicit Ring(WaveIn& in) : in_(in)
    {
        for (int i = 0; i < 4; ++i) {
            // Untouched memory reads as samples of 0x5555, or 21845, so a buffer that came back
            // unwritten could not pass for silence.
            memory_[i].assign(kBufferBytes, std::byte{0x55});
            headers_[i] = WaveBuffer{memory_[i].data(), kBufferBytes, 0, false};
        }
    }

    int Open(int device)
    {
        return in_.Open(device, kDeckFormat,
            {[this] { ++opened; }, [this](WaveBuffer* b) { Returned(b); }, [this] { ++closed; }});
    }

    void Run()
    {
        for (WaveBuffer& h : headers_) {
            // Add refuses a header that was not prepared, hence the order. The whole ring is
            // queued before Start, so recording begins with four buffers, 64 ms, in hand.
            ASSERT_EQ(in_.Prepare(&h), kWaveOk);
            ASSERT_EQ(in_.Add(&h), kWaveOk);
        }
        ASSERT_EQ(in_.Start(), kWaveOk);
    }

    // Waits for n more buffers; false when they do not come within ten seconds.
    bool WaitFor(int n)
    {
        const std::size_t wanted = rms.size() + static_cast<std::size_t>(n);
        return RunUntil([&] { return rms.size() >= wanted; }, 10000);
    }

    std::vector<double> rms;
    std::vector<int> order; // ring index of each returned buffer
    std::vector<int> recorded;
    int lastAdd = kWaveOk;
    int opened = 0;
    int closed = 0;
    bool requeue = true;

private:
    void Returned(WaveBuffer* buffer)
    {
        // The pointer's offset in headers_ gives the ring index, which works only while the input
        // hands back the very headers it was given.
        order.push_back(static_cast<int>(buffer - headers_.data()));
        recorded.push_back(buffer->Recorded);
        // Measured before Add, which gives the memory back to the input to be filled again.
        rms.push_back(Rms(*buffer));
        if (requeue)
            lastAdd = in_.Add(buffer);
    }

    WaveIn& in_;
    std::array<std::vector<std::byte>, 4> memory_;
    std::array<WaveBuffer, 4> headers_;
};

class PulseWaveInTest : public ::testing::Test {
protected:
    void SetUp() override { QUENDA_NEEDS(server.Start(), "cannot start a private pulseaudio server"); }

    PrivateServer server;
};

TEST_F(PulseWaveInTest, RecordsOnlyTheOwnCdAudioStream)
{
    Player music("Music", true);
    Player disc("CD Audio", false);
    ASSERT_TRUE(music.Playing() && disc.Playing());
    os::PulseWaveIn in;
    Ring ring(in);
    ASSERT_EQ(ring.Open(-1), kWaveOk);
    ring.Run();
    ASSERT_TRUE(ring.WaitFor(20));
    EXPECT_NE(in.MonitoredInput(), PA_INVALID_INDEX);
    EXPECT_EQ(ring.opened, 1);
    // The silent disc, though music plays on the same output.
    for (std::size_t i = 5; i < ring.rms.size(); ++i)
        EXPECT_EQ(ring.rms[i], 0.0) << "buffer " << i;
    for (std::size_t i = 0; i < ring.order.size(); ++i) {
        EXPECT_EQ(ring.order[i], static_cast<int>(i % 4)) << "buffers come back in queue order";
        EXPECT_EQ(ring.recorded[i], kBufferBytes);
    }

    disc.SetTone(true);
    // A sine of amplitude 16000 has an RMS of about 11314, so 5000 is well clear of both silence
    // and the full tone.
    const auto loud = [&] { return !ring.rms.empty() && ring.rms.back() > 5000.0; };
    EXPECT_TRUE(RunUntil(loud, 5000)) << "the disc's tone never showed";
    in.Close();
    EXPECT_TRUE(RunUntil([&] { return ring.closed == 1; }, 2000));
}

TEST_F(PulseWaveInTest, StandsInOnTheDefaultMonitorUntilTheOwnStreamAppears)
{
    Player music("Music", true);
    ASSERT_TRUE(music.Playing());
    os::PulseWaveIn in;
    Ring ring(in);
    ASSERT_EQ(ring.Open(-1), kWaveOk);
    ring.Run();
    ASSERT_TRUE(ring.WaitFor(10));
    EXPECT_EQ(in.SourceName(), "@DEFAULT_MONITOR@");
    EXPECT_EQ(in.MonitoredInput(), PA_INVALID_INDEX);
    EXPECT_GT(ring.rms.back(), 5000.0) << "the default output's monitor carries the music";

    Player disc("CD Audio", false);
    ASSERT_TRUE(disc.Playing());
    EXPECT_TRUE(RunUntil([&] { return in.MonitoredInput() != PA_INVALID_INDEX; }, 5000));
    const std::size_t moved = ring.rms.size();
    // Ten more buffers, 160 ms, carry the check past sound recorded before the move; only the last
    // one must be silent.
    ASSERT_TRUE(ring.WaitFor(10));
    EXPECT_EQ(ring.rms.back(), 0.0);
    EXPECT_GT(ring.rms.size(), moved);
}

TEST_F(PulseWaveInTest, NumberedDevicesAreTheServersSources)
{
    os::PulseWaveIn first;
    Ring ring(first);
    ASSERT_EQ(ring.Open(0), kWaveOk);
    ring.Run();
    ASSERT_TRUE(ring.WaitFor(4));
    EXPECT_FALSE(first.SourceName().empty());
    EXPECT_NE(first.SourceName(), "@DEFAULT_MONITOR@");

    os::PulseWaveIn missing;
    Ring none(missing);
    // Open accepts a number no source has. The error shows up later: the four queued buffers come
    // back, and adding one again gives kWaveBadDevice.
    ASSERT_EQ(none.Open(99), kWaveOk);
    none.Run();
    ASSERT_TRUE(none.WaitFor(4)) << "the queued buffers come back";
    EXPECT_EQ(none.lastAdd, kWaveBadDevice);
}

TEST_F(PulseWaveInTest, ResetReturnsEveryQueuedBufferInOrder)
{
    os::PulseWaveIn in;
    Ring ring(in);
    // Re-adding would queue the returned buffers afresh, and order could then grow past 0, 1, 2,
    // 3.
    ring.requeue = false;
    ASSERT_EQ(ring.Open(-1), kWaveOk);
    ring.Run();
    ASSERT_EQ(in.Reset(), kWaveOk);
    ASSERT_TRUE(ring.WaitFor(4));
    EXPECT_EQ(ring.order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(in.Close(), kWaveOk);
    EXPECT_EQ(in.Close(), kWaveOk);
    EXPECT_TRUE(RunUntil([&] { return ring.closed == 1; }, 2000));
    EXPECT_EQ(ring.opened, 1);
}

TEST_F(PulseWaveInTest, ServerThatGoesAwayReturnsTheBuffersAndRefusesMore)
{
    os::PulseWaveIn in;
    Ring ring(in);
    ASSERT_EQ(ring.Open(-1), kWaveOk);
    ring.Run();
    ASSERT_TRUE(ring.WaitFor(4));
    server.Kill();
    // lastAdd changes only when a buffer comes back, so this value shows both the return of a
    // buffer and the refusal to take it again.
    EXPECT_TRUE(RunUntil([&] { return ring.lastAdd == kWaveFailed; }, 5000));
    EXPECT_EQ(in.Close(), kWaveOk);
    EXPECT_EQ(ring.Open(-1), kWaveNoDriver) << "the next open tries again and finds no server";
}

TEST(PulseWaveInWithoutServer, OpenFailsAtOnce)
{
    // Points the client at a socket that does not exist, so a server running on the machine cannot
    // answer instead.
    ScopedEnv server("PULSE_SERVER", QByteArray("unix:/nonexistent/quenda-test"));
    os::PulseWaveIn in;
    Ring ring(in);
    EXPECT_EQ(ring.Open(-1), kWaveNoDriver);
    EXPECT_EQ(in.Start(), kWaveInvalidHandle);
    EXPECT_EQ(in.Close(), kWaveOk);
    EXPECT_EQ(WaveInResultText(kWaveNoDriver), QStringLiteral("No audio server answers."));
}

TEST(PulseWaveInFormat, UnrecordableFormatIsRefused)
{
    os::PulseWaveIn in;
    EXPECT_EQ(in.Open(-1, WaveFormat{2, 8000, 12, kBufferBytes}, {}), kWaveBadFormat);
    EXPECT_EQ(in.Open(-1, WaveFormat{0, 8000, 16, kBufferBytes}, {}), kWaveBadFormat);
}

} // namespace
