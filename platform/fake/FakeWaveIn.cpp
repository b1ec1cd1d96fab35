#include "platform/fake/FakeWaveIn.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::fake {

int FakeWaveIn::Open(int device, const WaveFormat& format, WaveInEvents events)
{
    calls << QStringLiteral("Open %1").arg(device);
    if (open_)
        return kWaveAllocated;
    if (openResult != kWaveOk)
        return std::exchange(openResult, kWaveOk);
    events_ = std::move(events);
    format_ = format;
    device_ = device;
    open_ = true;
    started_ = false;
    failed_ = false;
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
    if (std::find(queue_.begin(), queue_.end(), buffer) != queue_.end())
        return kWaveStillQueued;
    buffer->Prepared = false;
    return kWaveOk;
}

int FakeWaveIn::Add(WaveBuffer* buffer)
{
    calls << QStringLiteral("Add");
    if (!open_)
        return kWaveInvalidHandle;
    if (!buffer->Prepared)
        return kWaveUnprepared;
    if (failed_ || addsBeforeFailure == 0)
        return addFailure;
    if (addsBeforeFailure > 0)
        --addsBeforeFailure;
    buffer->Recorded = 0;
    queue_.push_back(buffer);
    return kWaveOk;
}

int FakeWaveIn::Start()
{
    calls << QStringLiteral("Start");
    if (!open_)
        return kWaveInvalidHandle;
    if (startResult != kWaveOk)
        return startResult;
    started_ = true;
    return kWaveOk;
}

int FakeWaveIn::Reset()
{
    calls << QStringLiteral("Reset");
    if (!open_)
        return kWaveInvalidHandle;
    started_ = false;
    ReturnAll();
    return kWaveOk;
}

int FakeWaveIn::Close()
{
    calls << QStringLiteral("Close");
    if (!open_)
        return kWaveOk;
    ReturnAll();
    open_ = false;
    started_ = false;
    notices_.push_back([closed = events_.closed] {
        if (closed)
            closed();
    });
    return kWaveOk;
}

bool FakeWaveIn::Feed(const QByteArray& bytes)
{
    if (!started_ || queue_.empty())
        return false;
    WaveBuffer* buffer = queue_.front();
    queue_.pop_front();
    const int copied = std::min(static_cast<int>(bytes.size()), buffer->Length);
    std::memcpy(buffer->Data, bytes.constData(), static_cast<std::size_t>(copied));
    std::memset(buffer->Data + copied, 0, static_cast<std::size_t>(buffer->Length - copied));
    buffer->Recorded = buffer->Length;
    notices_.push_back([done = events_.done, buffer] {
        if (done)
            done(buffer);
    });
    return true;
}

void FakeWaveIn::Fail()
{
    failed_ = true;
    ReturnAll();
}

void FakeWaveIn::ReturnAll()
{
    while (!queue_.empty()) {
        WaveBuffer* buffer = queue_.front();
        queue_.pop_front();
        std::memset(buffer->Data + buffer->Recorded, 0, static_cast<std::size_t>(buffer->Length - buffer->Recorded));
        notices_.push_back([done = events_.done, buffer] {
            if (done)
                done(buffer);
        });
    }
}

void FakeWaveIn::DeliverNotices()
{
    while (!notices_.empty()) {
        const std::function<void()> notice = std::move(notices_.front());
        notices_.pop_front();
        notice();
    }
}

} // namespace platform::fake
