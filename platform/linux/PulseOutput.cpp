/*
 * Plays the feed's frames through a PulseAudio stream and reports how many have been heard. Once
 * the loop runs, the shared state is touched only in its callbacks or under its lock. Pump does
 * the work, called by a timer, by write requests and after state changes: it copies frames to the
 * stream, updates the heard count and starts a drain when the range is exhausted. The drain, then
 * a wait for the remaining latency, lead to rangePlayed, unless Restart cancels them. Restart and
 * SetPaused need a successful Start before them, since they lock the loop.
 */
#include "platform/linux/PulseOutput.h"

#include <pulse/rtclock.h>

#include <algorithm>

namespace platform::linux_cd {

namespace {

constexpr pa_usec_t kPumpInterval = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kTargetLatency = 150 * PA_USEC_PER_MSEC;
constexpr pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kSampleRate, 2};

// Holds the loop's lock for a scope. Callbacks already run with it held and must not take it on
// the loop's thread.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Giving up the reference does not cancel the operation; it only means nobody here waits for it.
void Discard(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

PulseOutput::PulseOutput(PlaybackFeed& feed, OutputEvents events) : feed_(feed), events_(std::move(events)) {}

PulseOutput::~PulseOutput()
{
    Destroy();
}

// The loop's thread starts last, so the setup before it needs no lock. True does not mean that a
// server was reached: the connection goes on in the background, and a later failure arrives
// through events_.failed.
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
    pumpTimer_ = pa_context_rttime_new(context_, pa_rtclock_now() + kPumpInterval, OnPumpTimer, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        *reason = QStringLiteral("cannot start the audio thread");
        Destroy();
        return false;
    }
    return true;
}

void PulseOutput::Destroy()
{
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        // Goes first, while the context and stream that the pending drain and timer belong to
        // still exist.
        CancelEndOfRange();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (pumpTimer_)
            api->time_free(pumpTimer_);
        pumpTimer_ = nullptr;
        if (stream_) {
            // The callbacks are removed before disconnecting, or the resulting TERMINATED state
            // would be reported as a failure.
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    // Stopping waits for the loop's thread to end, so the lock must be released by now or both
    // would wait forever.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseOutput::Restart(std::uint64_t generation, std::uint64_t heardFrames)
{
    LoopLock lock(loop_);
    // Must come before the new generation is set: a drain left over from the old range would
    // otherwise report the new one as played.
    CancelEndOfRange();
    generation_ = generation;
    heardBase_ = heardFrames;
    heard_ = heardFrames;
    written_ = 0;
    finished_ = false;
    feed_.ReportHeard(generation_, heard_);
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        // Drops what the old range still has in the stream's buffer. A stream that is not ready
        // yet needs neither this nor the uncork, as OnStreamState applies paused_ later.
        Discard(pa_stream_flush(stream_, nullptr, nullptr));
        if (paused_)
            Discard(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
    paused_ = false;
    Pump();
}

void PulseOutput::SetPaused(bool paused)
{
    LoopLock lock(loop_);
    if (paused_ == paused)
        return;
    paused_ = paused;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY)
        Discard(pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
    // While paused this writes nothing but still updates the heard count; on resuming it refills
    // the stream at once.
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
    stream_ = pa_stream_new(context_, "CD Audio", &kSpec, nullptr);
    if (!stream_) {
        Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        return;
    }
    pa_stream_set_state_callback(stream_, OnStreamState, this);
    pa_stream_set_write_callback(stream_, OnWritable, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 150 ms at 44100 frames a second is 6615 frames, or 26460 bytes. The fields set to -1 leave
    // the choice to the server.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &kSpec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (paused_)
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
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
        output->Pump();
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

void PulseOutput::OnPumpTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->Pump();
    // A time event fires once, so each run has to arm the next.
    pa_context_rttime_restart(output->context_, event, pa_rtclock_now() + kPumpInterval);
}

void PulseOutput::Pump()
{
    if (failed_ || finished_ || !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    if (!paused_ && !ending_)
        WriteAvailable();
    UpdateHeard();
    // Asked after writing, because the write may just have popped the last frames. failed_ is
    // tested again since WriteAvailable can set it.
    if (!failed_ && !paused_ && !ending_ && feed_.Exhausted(generation_))
        StartDrain();
}

void PulseOutput::WriteAvailable()
{
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1))
        return;
    while (writable >= static_cast<std::size_t>(kBytesPerFrame)) {
        void* data = nullptr;
        // On return bytes holds the room really offered, which can be less than asked for; the
        // loop then comes round for the rest.
        std::size_t bytes = writable;
        if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data)
            return;
        const std::size_t frames = feed_.Pop(generation_, static_cast<std::byte*>(data), bytes / kBytesPerFrame);
        if (frames == 0) {
            // A begun write has to be written or cancelled. No frames means that the reader is
            // behind or the range is over; the next pump tries again.
            pa_stream_cancel_write(stream_);
            return;
        }
        if (pa_stream_write(stream_, data, frames * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            Fail(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
            return;
        }
        written_ += frames;
        writable -= std::min(writable, frames * kBytesPerFrame);
    }
}

void PulseOutput::UpdateHeard()
{
    pa_usec_t latency = 0;
    int negative = 0;
    // No data right after a flush, until the server has sent fresh indexes.
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0)
        return;
    const std::uint64_t unheard = negative ? 0 : pa_usec_to_bytes(latency, &kSpec) / kBytesPerFrame;
    // With a base of 1000, 6615 frames written and a latency of 50 ms, 2205 frames are unheard and
    // 1000 + 4410 = 5410 are heard. The comparison keeps the unsigned difference from wrapping.
    const std::uint64_t heard = heardBase_ + (written_ > unheard ? written_ - unheard : 0);
    // Latency is an estimate that can rise again; the maximum keeps the reported position from
    // jumping back.
    heard_ = std::max(heard_, heard);
    feed_.ReportHeard(generation_, heard_);
}

void PulseOutput::StartDrain()
{
    // While ending_ is set, Pump neither writes nor starts a second drain.
    ending_ = true;
    drain_ = pa_stream_drain(stream_, OnDrained, this);
    // Without a drain operation no callback would come, so the end of the range goes ahead
    // directly.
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
    // An unknown or negative latency counts as none, and the timer is then due at once.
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
    // Cleared so that CancelEndOfRange does not free the event a second time.
    output->latencyTimer_ = nullptr;
    output->CompleteRange();
}

// Everything written now counts as heard, whatever the last estimate said. finished_ keeps Pump
// idle until Restart, and rangePlayed is called with the loop's lock held.
void PulseOutput::CompleteRange()
{
    ending_ = false;
    finished_ = true;
    heard_ = heardBase_ + written_;
    feed_.ReportHeard(generation_, heard_);
    events_.rangePlayed(generation_);
}

// The caller holds the loop's lock, so neither callback can run in between. Cancelling the drain
// keeps OnDrained from being called for it later.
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

// Only the first failure is reported, as a lost connection can show up in both the stream and the
// context. failed_ is not reset by Restart, so Pump stays idle from then on.
void PulseOutput::Fail(const QString& reason)
{
    if (failed_)
        return;
    failed_ = true;
    events_.failed(reason);
}

} // namespace platform::linux_cd
