#include "platform/linux/audio/PulseOutput.h"

#include "platform/linux/audio/PulseSupport.h"

#include <pulse/rtclock.h>

#include <algorithm>

namespace platform::os {

namespace {

// While the feed runs dry the server asks for nothing more: look again this soon.
constexpr pa_usec_t kStarvedRetry = 10 * PA_USEC_PER_MSEC;
// At a range's start the reader has its first batch ready within a millisecond
// from a file, and a stream that is ready already would otherwise wait out a
// whole retry before the first sound. The first write waits for a target
// latency's worth (or the whole range), so a drive that reads a sector at a time
// does not start the stream on a few milliseconds of sound and run dry at once;
// once the quick looks are over, what there is is written.
constexpr pa_usec_t kQuickRetry = PA_USEC_PER_MSEC / 2;
constexpr int kQuickLooks = 10;
constexpr pa_usec_t kTargetLatency = 150 * PA_USEC_PER_MSEC;
// The server keeps about (target - 2 x smallest request) / 2 in the device and asks
// for audio each time the device has played that much. While the stream plays
// alone the device runs at that high latency, and small requests leave it the most:
// the output wakes about 14 times a second rather than 18. Once another stream
// (the visualiser's) runs the device at a low latency, small requests would have
// the output asked for audio at every pass of the device: there the server's own
// (20 ms) are kept. The gap between the two latencies keeps the choice from
// flipping back and forth.
constexpr pa_usec_t kSmallRequest = 5 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kDeviceLatencyForSmall = 40 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kDeviceLatencyForDefault = 30 * PA_USEC_PER_MSEC;
// Between answers the stream's clock is interpolated: a second keeps it close.
constexpr pa_usec_t kTimingInterval = PA_USEC_PER_SEC;
constexpr pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kSampleRate, 2};

} // namespace

PulseOutput::PulseOutput(PlaybackFeed& feed, OutputEvents events) : feed_(feed), events_(std::move(events)) {}

PulseOutput::~PulseOutput()
{
    Destroy();
}

bool PulseOutput::Start(QString* reason)
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        *reason = QStringLiteral("cannot create the audio thread");
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quenda CD Player");
    if (!context_) {
        *reason = QStringLiteral("cannot create an audio server context");
        Destroy();
        return false;
    }
    pa_context_set_state_callback(context_, OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *reason = QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
        Destroy();
        return false;
    }
    // Armed only while the feed runs dry: a playing output wakes at the server's requests.
    starvedTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, OnStarvedTimer, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        *reason = QStringLiteral("cannot start the audio thread");
        Destroy();
        return false;
    }
    return true;
}

void PulseOutput::Attach(OutputEvents events)
{
    if (!loop_) {
        events_ = std::move(events);
        return;
    }
    LoopLock lock(loop_);
    events_ = std::move(events);
    if (failed_ && events_.failed)
        events_.failed(failure_);
    else if (ready_ && events_.ready)
        events_.ready();
}

void PulseOutput::Destroy()
{
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        CancelEndOfRange();
        CancelTiming();
        CancelRequestSize();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (starvedTimer_)
            api->time_free(starvedTimer_);
        starvedTimer_ = nullptr;
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        DropContext(context_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseOutput::Restart(std::uint64_t generation, std::uint64_t heardFrames)
{
    LoopLock lock(loop_);
    CancelEndOfRange();
    generation_ = generation;
    heardBase_ = heardFrames;
    heard_ = heardFrames;
    written_ = 0;
    rawWritten_ = 0;
    silences_.clear();
    quickLooks_ = kQuickLooks;
    finished_ = false;
    feed_.ReportHeard(generation_, heard_);
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        Discard(pa_stream_flush(stream_, nullptr, nullptr));
        if (paused_)
            Discard(pa_stream_cork(stream_, 0, nullptr, nullptr));
        RequestTiming(true);
    }
    paused_ = false;
    Pump();
}

void PulseOutput::Refresh()
{
    LoopLock lock(loop_);
    Pump();
}

void PulseOutput::SetPaused(bool paused)
{
    LoopLock lock(loop_);
    if (paused_ == paused)
        return;
    paused_ = paused;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        Discard(pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
        RequestTiming(true);
    }
    Pump();
}

void PulseOutput::OnContextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        output->CreateStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        output->Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        break;
    default:
        break;
    }
}

void PulseOutput::CreateStream()
{
    stream_ = pa_stream_new(context_, kCdStreamName, &kSpec, nullptr);
    if (!stream_) {
        Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        return;
    }
    pa_stream_set_state_callback(stream_, OnStreamState, this);
    pa_stream_set_write_callback(stream_, OnWritable, this);
    // Until the device's latency is known, the server's own requests.
    smallRequests_ = false;
    latencyUntold_ = false;
    const pa_buffer_attr attr = BufferAttr(false);
    // No automatic timing updates: they would wake the output every few seconds
    // even while nothing plays.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
    if (paused_)
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
}

pa_buffer_attr PulseOutput::BufferAttr(bool smallRequests)
{
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &kSpec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = smallRequests ? static_cast<std::uint32_t>(pa_usec_to_bytes(kSmallRequest, &kSpec))
                                : static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

void PulseOutput::AskDeviceLatency()
{
    if (deviceInfo_ || requestChange_ || latencyUntold_)
        return;
    const std::uint32_t device = pa_stream_get_device_index(stream_);
    if (device == PA_INVALID_INDEX)
        return;
    // Asked together with the timing, so both answers come in one wake-up. Without
    // an answer the requests stay as they are.
    deviceInfo_ = pa_context_get_sink_info_by_index(context_, device, OnDeviceInfo, this);
}

void PulseOutput::OnDeviceInfo(pa_context*, const pa_sink_info* info, int eol, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (info) {
        output->ChooseRequestSize(info->configured_latency);
        return;
    }
    if (eol != 0) {
        Discard(output->deviceInfo_);
        output->deviceInfo_ = nullptr;
    }
}

void PulseOutput::ChooseRequestSize(pa_usec_t deviceLatency)
{
    // A server that does not tell the device's latency keeps its own requests, and
    // is not asked again for this stream.
    if (deviceLatency == 0) {
        latencyUntold_ = true;
        return;
    }
    if (requestChange_ || failed_ || !stream_)
        return;
    const bool small = deviceLatency >= (smallRequests_ ? kDeviceLatencyForDefault : kDeviceLatencyForSmall);
    if (small == smallRequests_)
        return;
    const pa_buffer_attr attr = BufferAttr(small);
    requestChange_ = pa_stream_set_buffer_attr(stream_, &attr, OnRequestSizeSet, this);
    if (requestChange_)
        requestsAsked_ = small;
}

void PulseOutput::OnRequestSizeSet(pa_stream*, int success, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    Discard(output->requestChange_);
    output->requestChange_ = nullptr;
    // Refused, the stream plays on with the requests it had; the next answer tries again.
    if (success)
        output->smallRequests_ = output->requestsAsked_;
}

void PulseOutput::CancelRequestSize()
{
    for (pa_operation** operation : {&deviceInfo_, &requestChange_}) {
        if (!*operation)
            continue;
        pa_operation_cancel(*operation);
        pa_operation_unref(*operation);
        *operation = nullptr;
    }
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // A pause or restart while the stream was connecting could not cork or uncork
        // it: bring the stream in line with the state now, or data would sit in a corked
        // stream whose drain never ends.
        Discard(pa_stream_cork(stream, output->paused_ ? 1 : 0, nullptr, nullptr));
        output->RequestTiming(true);
        output->Pump();
        output->TellReady();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        output->Fail(QString::fromUtf8(pa_strerror(pa_context_errno(output->context_))));
        break;
    default:
        break;
    }
}

void PulseOutput::OnWritable(pa_stream*, std::size_t, void* self)
{
    static_cast<PulseOutput*>(self)->Pump();
}

void PulseOutput::OnStarvedTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseOutput*>(self)->Pump();
}

void PulseOutput::Pump()
{
    if (failed_ || finished_ || !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    if (const std::uint64_t from = feed_.TakeRewind(generation_); from != 0)
        TakeBack(from);
    const bool starved = !paused_ && !ending_ && (Starting() || !WriteAvailable());
    UpdateHeard();
    if (failed_ || paused_ || ending_)
        return;
    RequestTiming(false);
    if (feed_.Exhausted(generation_))
        StartDrain();
    else if (starved && starvedTimer_)
        LookAgainSoon();
}

bool PulseOutput::Starting() const
{
    return quickLooks_ > 0 && !feed_.Holds(generation_, pa_usec_to_bytes(kTargetLatency, &kSpec) / kBytesPerFrame);
}

void PulseOutput::LookAgainSoon()
{
    pa_usec_t delay = kStarvedRetry;
    if (quickLooks_ > 0) {
        --quickLooks_;
        delay = kQuickRetry;
    }
    pa_context_rttime_restart(context_, starvedTimer_, pa_rtclock_now() + delay);
}

bool PulseOutput::WriteAvailable()
{
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1))
        return true;
    while (writable >= static_cast<std::size_t>(kBytesPerFrame)) {
        void* data = nullptr;
        std::size_t bytes = writable;
        if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data)
            return true;
        const std::size_t frames = feed_.Pop(generation_, static_cast<std::byte*>(data), bytes / kBytesPerFrame);
        if (frames == 0) {
            pa_stream_cancel_write(stream_);
            return false;
        }
        if (pa_stream_write(stream_, data, frames * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
            return true;
        }
        written_ += frames;
        rawWritten_ += frames;
        quickLooks_ = 0;
        writable -= std::min(writable, frames * kBytesPerFrame);
    }
    return true;
}

void PulseOutput::TakeBack(std::uint64_t fromFrame)
{
    const std::uint64_t end = heardBase_ + written_;
    if (fromFrame >= end || end - fromFrame > written_)
        return;
    const std::uint64_t frames = end - fromFrame;
    // Overwritten in place, the write index where it was: what the server holds
    // beyond the cut is never heard, and the stream is not restarted.
    const std::vector<std::byte> silence(frames * kBytesPerFrame);
    const auto bytes = static_cast<std::int64_t>(silence.size());
    if (pa_stream_write(stream_, silence.data(), silence.size(), nullptr, -bytes, PA_SEEK_RELATIVE) < 0) {
        Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        return;
    }
    written_ -= frames;
    silences_.push_back({rawWritten_ - frames, frames});
}

std::uint64_t PulseOutput::StreamFrames(std::uint64_t rawFrames) const
{
    std::uint64_t silent = 0;
    for (const Silence& s : silences_) {
        if (rawFrames <= s.at)
            break;
        silent += std::min(s.frames, rawFrames - s.at);
    }
    return rawFrames - silent;
}

void PulseOutput::RequestTiming(bool fresh)
{
    if (timing_) {
        // The answer under way was asked for before the change: ask again after it.
        askAgain_ = askAgain_ || fresh;
        timingStale_ = timingStale_ || fresh;
        return;
    }
    timingStale_ = timingStale_ || fresh;
    const pa_usec_t now = pa_rtclock_now();
    if (!timingStale_ && now - timingAskedAt_ < kTimingInterval)
        return;
    timing_ = pa_stream_update_timing_info(stream_, OnTimingUpdated, this);
    timingAskedAt_ = now;
    AskDeviceLatency();
}

void PulseOutput::OnTimingUpdated(pa_stream*, int success, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    Discard(output->timing_);
    output->timing_ = nullptr;
    if (output->askAgain_) {
        output->askAgain_ = false;
        output->RequestTiming(true);
    } else if (success) {
        output->timingStale_ = false;
    }
    output->Pump();
}

void PulseOutput::CancelTiming()
{
    if (!timing_)
        return;
    pa_operation_cancel(timing_);
    pa_operation_unref(timing_);
    timing_ = nullptr;
}

void PulseOutput::UpdateHeard()
{
    // An interpolation from before a flush, cork or uncork would run ahead of
    // what is heard, and a heard position never goes back.
    if (timingStale_)
        return;
    pa_usec_t latency = 0;
    int negative = 0;
    // No data right after a flush, until the server has sent fresh indexes.
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0)
        return;
    const std::uint64_t unheard = negative ? 0 : pa_usec_to_bytes(latency, &kSpec) / kBytesPerFrame;
    const std::uint64_t heard = heardBase_ + StreamFrames(rawWritten_ > unheard ? rawWritten_ - unheard : 0);
    heard_ = std::max(heard_, heard);
    if (feed_.ReportHeard(generation_, heard_))
        events_.joined(generation_);
}

void PulseOutput::StartDrain()
{
    ending_ = true;
    drain_ = pa_stream_drain(stream_, OnDrained, this);
    if (!drain_)
        OnDrained(stream_, 0, this);
}

void PulseOutput::OnDrained(pa_stream* stream, int, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    Discard(output->drain_);
    output->drain_ = nullptr;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
        latency = 0;
    output->latencyTimer_ =
        pa_context_rttime_new(output->context_, pa_rtclock_now() + latency, OnLatencyWaited, output);
    if (!output->latencyTimer_)
        output->CompleteRange();
}

void PulseOutput::OnLatencyWaited(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    api->time_free(event);
    output->latencyTimer_ = nullptr;
    output->CompleteRange();
}

void PulseOutput::CompleteRange()
{
    ending_ = false;
    finished_ = true;
    heard_ = heardBase_ + written_;
    feed_.ReportHeard(generation_, heard_);
    events_.rangePlayed(generation_);
}

void PulseOutput::CancelEndOfRange()
{
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    if (latencyTimer_) {
        pa_threaded_mainloop_get_api(loop_)->time_free(latencyTimer_);
        latencyTimer_ = nullptr;
    }
    ending_ = false;
}

void PulseOutput::TellReady()
{
    ready_ = true;
    if (events_.ready)
        events_.ready();
}

void PulseOutput::Fail(const QString& reason)
{
    if (failed_)
        return;
    failed_ = true;
    failure_ = reason;
    if (events_.failed)
        events_.failed(reason);
}

} // namespace platform::os
