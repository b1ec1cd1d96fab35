/*
 * Simulates a recording device in memory: device calls are logged, held against the open state and
 * the scripted results where these apply, and backed by a buffer queue. A successful open or close
 * and each returned buffer become entries in a notice list instead of immediate callbacks. The
 * callbacks run only in DeliverNotices, so the test decides how calls and notices interleave.
 */
#include "platform/fake/FakeWaveIn.h"

#include <utility>

namespace platform::fake {

int FakeWaveIn::Open(int device, const WaveFormat& format, WaveInEvents events)
{
    calls << QStringLiteral("Open %1").arg(device);
    if (open_)
        return kWaveAllocated;
    // The scripted code is used up by the exchange: after one failed Open the next one succeeds.
    // An Open refused above as already allocated leaves it in place.
    if (openResult != kWaveOk)
        return std::exchange(openResult, kWaveOk);
    events_ = std::move(events);
    format_ = format;
    device_ = device;
    open_ = true;
    queue_.Begin();
    notices_.push_back([opened = events_.opened] {
        if (opened)
            opened();
    });
    return kWaveOk;
}

int FakeWaveIn::Prepare(WaveBuffer* buffer)
{
    calls << QStringLiteral("Prepare");
    if (!open_)
        return kWaveInvalidHandle;
    if (prepareResult != kWaveOk)
        return prepareResult;
    buffer->Prepared = true;
    return kWaveOk;
}

int FakeWaveIn::Unprepare(WaveBuffer* buffer)
{
    calls << QStringLiteral("Unprepare");
    return queue_.Unprepare(buffer);
}

int FakeWaveIn::Add(WaveBuffer* buffer)
{
    calls << QStringLiteral("Add");
    if (!open_)
        return kWaveInvalidHandle;
    if (!buffer->Prepared)
        return kWaveUnprepared;
    // With 2, two Adds succeed and count down to 0; the third and later ones fail, as 0 is not
    // reset here. A negative count is never decremented.
    if (addsBeforeFailure == 0)
        return addFailure;
    const int added = queue_.Add(buffer);
    if (added == kWaveOk && addsBeforeFailure > 0)
        --addsBeforeFailure;
    return added;
}

int FakeWaveIn::Start()
{
    calls << QStringLiteral("Start");
    if (!open_)
        return kWaveInvalidHandle;
    if (startResult != kWaveOk)
        return startResult;
    queue_.Start();
    return kWaveOk;
}

int FakeWaveIn::Reset()
{
    calls << QStringLiteral("Reset");
    if (!open_)
        return kWaveInvalidHandle;
    queue_.Reset([this](WaveBuffer* b) { Back(b); });
    return kWaveOk;
}

int FakeWaveIn::Close()
{
    calls << QStringLiteral("Close");
    if (!open_)
        return kWaveOk;
    // Buffers are returned before the closed notice is queued, so their done callbacks run ahead
    // of closed.
    queue_.Reset([this](WaveBuffer* b) { Back(b); });
    open_ = false;
    notices_.push_back([closed = events_.closed] {
        if (closed)
            closed();
    });
    return kWaveOk;
}

bool FakeWaveIn::Feed(const QByteArray& bytes)
{
    return queue_.FillFirst(reinterpret_cast<const std::byte*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size()), [this](WaveBuffer* b) { Back(b); });
}

void FakeWaveIn::Fail()
{
    queue_.Fail(addFailure, [this](WaveBuffer* b) { Back(b); });
}

void FakeWaveIn::Back(WaveBuffer* buffer)
{
    notices_.push_back([done = events_.done, buffer] {
        if (done)
            done(buffer);
    });
}

void FakeWaveIn::DeliverNotices()
{
    while (!notices_.empty()) {
        // The notice leaves the list before it runs, because its callback may call the device
        // again and append notices; the loop delivers those too.
        const std::function<void()> notice = std::move(notices_.front());
        notices_.pop_front();
        notice();
    }
}

} // namespace platform::fake
