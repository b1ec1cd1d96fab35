/*
 * Queues capture buffers first in, first out, and hands each back through a callback once it is
 * full, reset or failed. Add accepts prepared buffers, Record and FillFirst fill them while the
 * queue is started, and Reset and Fail return whatever is left. The queue holds bare pointers, so
 * a buffer must stay alive until it has come back.
 */
#include "platform/WaveIn.h"

#include <algorithm>
#include <cstring>

namespace platform {

QString WaveInResultText(int code)
{
    switch (code) {
    case kWaveOk:
        return QStringLiteral("The command completed successfully.");
    case kWaveFailed:
        return QStringLiteral("The audio server refused the capture or went away.");
    case kWaveBadDevice:
        return QStringLiteral("The device number names no capture source.");
    case kWaveAllocated:
        return QStringLiteral("The capture device is already open.");
    case kWaveInvalidHandle:
        return QStringLiteral("The capture device is not open.");
    case kWaveNoDriver:
        return QStringLiteral("No audio server answers.");
    case kWaveNoMemory:
        return QStringLiteral("There is not enough memory to record.");
    case kWaveBadFormat:
        return QStringLiteral("The audio server cannot record in this format.");
    case kWaveStillQueued:
        return QStringLiteral("The buffer is still queued for recording.");
    case kWaveUnprepared:
        return QStringLiteral("The buffer was not prepared.");
    default:
        return QStringLiteral("Unknown capture error %1.").arg(code);
    }
}

// Forgets queued buffers without handing them back, and clears an earlier failure so that Add
// works again.
void WaveBufferQueue::Begin()
{
    queue_.clear();
    started_ = false;
    failure_ = kWaveOk;
}

int WaveBufferQueue::Add(WaveBuffer* buffer)
{
    if (!buffer->Prepared)
        return kWaveUnprepared;
    // After a failure the buffer is refused with the stored code until Begin clears it.
    if (failure_ != kWaveOk)
        return failure_;
    buffer->Recorded = 0;
    queue_.push_back(buffer);
    return kWaveOk;
}

int WaveBufferQueue::Unprepare(WaveBuffer* buffer) const
{
    // A queued buffer stays prepared, since Record may still write into it.
    if (std::find(queue_.begin(), queue_.end(), buffer) != queue_.end())
        return kWaveStillQueued;
    buffer->Prepared = false;
    return kWaveOk;
}

void WaveBufferQueue::Reset(const Back& back)
{
    started_ = false;
    ReturnAll(back);
}

void WaveBufferQueue::Record(const std::byte* data, std::size_t bytes, const Back& back)
{
    // The conditions are tested again after each callback, which may have changed the queue. Bytes
    // left when buffers run out are dropped: 250 bytes into two empty buffers of 100 lose the last
    // 50.
    while (bytes > 0 && started_ && !queue_.empty()) {
        WaveBuffer* buffer = queue_.front();
        const std::size_t room = static_cast<std::size_t>(buffer->Length - buffer->Recorded);
        const std::size_t taken = std::min(room, bytes);
        std::memcpy(buffer->Data + buffer->Recorded, data, taken);
        buffer->Recorded += static_cast<int>(taken);
        data += taken;
        bytes -= taken;
        if (buffer->Recorded == buffer->Length) {
            // Taken off the queue before the callback, so that the callback can unprepare the
            // buffer or add it again.
            queue_.pop_front();
            back(buffer);
        }
    }
}

bool WaveBufferQueue::FillFirst(const std::byte* data, std::size_t bytes, const Back& back)
{
    if (!started_ || queue_.empty())
        return false;
    WaveBuffer* buffer = queue_.front();
    queue_.pop_front();
    const std::size_t length = static_cast<std::size_t>(buffer->Length);
    const std::size_t copied = std::min(bytes, length);
    // Writes from the buffer's start, over anything Record put there. With 60 bytes for a Length
    // of 100, the last 40 become zero and the buffer still counts as full; bytes beyond Length are
    // dropped.
    std::memcpy(buffer->Data, data, copied);
    std::memset(buffer->Data + copied, 0, length - copied);
    buffer->Recorded = buffer->Length;
    back(buffer);
    return true;
}

void WaveBufferQueue::Fail(int code, const Back& back)
{
    // The first failure wins; later codes are ignored.
    if (failure_ != kWaveOk)
        return;
    // Set before the buffers go back, so a callback that adds its buffer again is refused and the
    // loop in ReturnAll ends.
    failure_ = code;
    ReturnAll(back);
}

void WaveBufferQueue::ReturnAll(const Back& back)
{
    while (!queue_.empty()) {
        WaveBuffer* buffer = queue_.front();
        queue_.pop_front();
        // Clears the unfilled tail but leaves Recorded alone, so the receiver can tell captured
        // bytes from padding.
        std::memset(buffer->Data + buffer->Recorded, 0, static_cast<std::size_t>(buffer->Length - buffer->Recorded));
        back(buffer);
    }
}

} // namespace platform
