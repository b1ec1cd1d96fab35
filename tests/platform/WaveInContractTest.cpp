// The rules every wave input keeps (platform/WaveIn.h), checked on the scripted fake
// and on the PulseAudio input against a private server: the order buffers come
// back in, when notices arrive, calls out of turn, and a failure.

#include "LinuxCdTest.h"
#include "platform/fake/FakeWaveIn.h"
#include "platform/linux/audio/PulseWaveIn.h"
#include "support/Needs.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace platform;

constexpr int kBytes = 512;
const WaveFormat kFormat{2, 8000, 16, kBytes};

// The fake: the test feeds each buffer and delivers the notices itself.
struct FakeBackend {
    bool Ready() { return true; }
    WaveIn& In() { return in; }
    // Feeds and delivers until `done` holds.
    bool Until(const std::function<bool()>& done)
    {
        for (int i = 0; i < 100 && !done(); ++i) {
            in.Feed(QByteArray(kBytes, '\x11'));
            in.DeliverNotices();
        }
        return done();
    }
    // Delivers what is queued and nothing more.
    void Settle() { in.DeliverNotices(); }
    void TakeAway() { in.Fail(); }

    fake::FakeWaveIn in;
};

// The real input on a private server of the run's kind: the server's monitor
// delivers, and notices come through the event loop.
struct PulseBackend {
    bool Ready() { return server.Start(); }
    WaveIn& In() { return *in; }
    bool Until(const std::function<bool()>& done)
    {
        // A new record stream on PipeWire takes a few seconds before it delivers.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        check.start(5);
        if (!done())
            loop.exec();
        return done();
    }
    void Settle() { QCoreApplication::processEvents(); }
    void TakeAway() { server.Kill(); }

    quenda_test::PrivateServer server;
    std::unique_ptr<os::PulseWaveIn> in = std::make_unique<os::PulseWaveIn>();
};

template <typename Backend>
class WaveInContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(backend.Ready(), "cannot start a private audio server");
        for (int i = 0; i < 4; ++i) {
            memory[i].assign(kBytes, std::byte{0x55});
            headers[i] = WaveBuffer{memory[i].data(), kBytes, 0, false};
        }
    }

    WaveIn& In() { return backend.In(); }

    int Open()
    {
        return In().Open(-1, kFormat,
            {[this] { ++opened; },
                [this](WaveBuffer* b) {
                    back.push_back(static_cast<int>(b - headers.data()));
                    recorded.push_back(b->Recorded);
                    if (requeue)
                        lastAdd = In().Add(b);
                },
                [this] { closedAfter.push_back(back.size()); }});
    }

    // Opens, prepares and queues the four buffers, and starts.
    void Run()
    {
        ASSERT_EQ(Open(), kWaveOk);
        for (WaveBuffer& h : headers) {
            ASSERT_EQ(In().Prepare(&h), kWaveOk);
            ASSERT_EQ(In().Add(&h), kWaveOk);
        }
        ASSERT_EQ(In().Start(), kWaveOk);
    }

    Backend backend;
    std::array<std::vector<std::byte>, 4> memory;
    std::array<WaveBuffer, 4> headers{};
    std::vector<int> back; // ring index of each buffer that came back
    std::vector<int> recorded; // its Recorded then
    std::vector<std::size_t> closedAfter; // buffers back when each closed notice came
    int opened = 0;
    int lastAdd = kWaveOk;
    bool requeue = true;
};

using Backends = ::testing::Types<FakeBackend, PulseBackend>;
struct BackendName {
    template <typename Backend>
    static std::string GetName(int)
    {
        return std::is_same_v<Backend, FakeBackend> ? "Fake" : "Pulse";
    }
};
TYPED_TEST_SUITE(WaveInContract, Backends, BackendName);

TYPED_TEST(WaveInContract, FilledBuffersComeBackWholeInTheOrderTheyWereAdded)
{
    this->Run();
    ASSERT_TRUE(this->backend.Until([this] { return this->back.size() >= 8; }));
    EXPECT_EQ(this->opened, 1);
    for (std::size_t i = 0; i < this->back.size(); ++i) {
        EXPECT_EQ(this->back[i], static_cast<int>(i % 4)) << "buffer " << i;
        EXPECT_EQ(this->recorded[i], kBytes) << "buffer " << i;
    }
}

TYPED_TEST(WaveInContract, ResetReturnsEveryQueuedBufferInOrderAfterTheCall)
{
    this->requeue = false;
    this->Run();
    ASSERT_EQ(this->In().Reset(), kWaveOk);
    EXPECT_TRUE(this->back.empty()) << "no notice comes from inside a call";
    ASSERT_TRUE(this->backend.Until([this] { return this->back.size() >= 4; }));
    this->backend.Settle();
    EXPECT_EQ(this->back, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) {
        const WaveBuffer& h = this->headers[i];
        for (int b = h.Recorded; b < h.Length; ++b)
            ASSERT_EQ(h.Data[b], std::byte{0}) << "the part not recorded is silent, buffer " << i;
    }
}

TYPED_TEST(WaveInContract, CallsOutOfTurnAreRefused)
{
    WaveBuffer loose{this->memory[0].data(), kBytes, 0, false};
    EXPECT_EQ(this->In().Add(&loose), kWaveInvalidHandle) << "not open";
    ASSERT_EQ(this->Open(), kWaveOk);
    EXPECT_EQ(this->Open(), kWaveAllocated);
    EXPECT_EQ(this->In().Add(&loose), kWaveUnprepared);
    ASSERT_EQ(this->In().Prepare(&loose), kWaveOk);
    ASSERT_EQ(this->In().Add(&loose), kWaveOk);
    EXPECT_EQ(this->In().Unprepare(&loose), kWaveStillQueued);

    ASSERT_EQ(this->In().Close(), kWaveOk);
    EXPECT_EQ(this->In().Close(), kWaveOk) << "closing a closed device does nothing";
    EXPECT_EQ(this->In().Start(), kWaveInvalidHandle);
    EXPECT_EQ(this->In().Reset(), kWaveInvalidHandle);
    EXPECT_EQ(this->In().Unprepare(&loose), kWaveOk) << "Close returned the buffer";
    ASSERT_TRUE(this->backend.Until([this] { return !this->closedAfter.empty(); }));
    this->backend.Settle();
    EXPECT_EQ(this->closedAfter, std::vector<std::size_t>{1}) << "one closed notice, after the queued buffer came back";
}

TYPED_TEST(WaveInContract, AFailureReturnsTheBuffersAndRefusesMore)
{
    this->Run();
    ASSERT_TRUE(this->backend.Until([this] { return this->back.size() >= 4; }));
    this->backend.TakeAway();
    ASSERT_TRUE(this->backend.Until([this] { return this->lastAdd == kWaveFailed; }));
    const std::size_t returned = this->back.size();
    WaveBuffer& spare = this->headers[0];
    this->backend.Settle();
    EXPECT_GE(this->back.size(), returned);
    EXPECT_EQ(this->In().Add(&spare), kWaveFailed);
    EXPECT_EQ(this->In().Close(), kWaveOk);
}

} // namespace
