/*
 * Captures audio from a PulseAudio server into buffers the caller queued and posts each filled one
 * back to the caller's thread. Open starts the loop and the connection; once the context is ready,
 * its state callback looks for the player's own stream or walks the sources, and either way leads
 * to ConnectStream, which replaces the one record stream. From then on OnReadable feeds queue_,
 * and Back posts what comes out. The callbacks run with the loop's lock already held, so the
 * private helpers do not take it; Destroy does, and must be called from outside the loop's thread.
 */
#include "platform/linux/audio/PulseWaveIn.h"

#include "platform/linux/audio/PulseSupport.h"
#include "platform/linux/QueuedHandOver.h"

#include <QMetaObject>

#include <algorithm>

namespace platform::os {

namespace {

const char* const kDefaultMonitor = "@DEFAULT_MONITOR@";

} // namespace

PulseWaveIn::PulseWaveIn() : receiver_(std::make_unique<QObject>()) {}

// Unlike Close, this hands back no queued buffer and posts no closing notice.
PulseWaveIn::~PulseWaveIn()
{
    Destroy();
}

int PulseWaveIn::Open(int device, const WaveFormat& format, WaveInEvents events)
{
    if (open_)
        return kWaveAllocated;
    // Clamping comes before the narrowing casts, so a bad value cannot wrap into a good one: 258
    // channels would become 2 in eight bits, but are held at 255, which pa_sample_spec_valid
    // refuses.
    spec_ = {format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE,
        static_cast<std::uint32_t>(std::max(format.framesPerSecond, 0)),
        static_cast<std::uint8_t>(std::clamp(format.channels, 0, 255))};
    // Any width but 8 was mapped to 16 bits above, so the width itself has to be tested here. The
    // fragment size must be positive because ConnectStream casts it to unsigned.
    if ((format.bitsPerSample != 8 && format.bitsPerSample != 16) || !pa_sample_spec_valid(&spec_)
        || format.fragmentBytes <= 0)
        return kWaveBadFormat;
    format_ = format;
    device_ = device;
    events_ = std::move(events);
    queue_.Begin();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return kWaveNoMemory;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quenda CD Player visualiser");
    if (!context_) {
        Destroy();
        return kWaveNoMemory;
    }
    // The loop's thread does not run until pa_threaded_mainloop_start, so the set-up needs no lock
    // up to there.
    pa_context_set_state_callback(context_, OnContextState, this);
    pa_context_set_subscribe_callback(context_, OnSubscription, this);
    // Before the loop runs: a server that is not there is known at once.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Destroy();
        return kWaveNoDriver;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        Destroy();
        return kWaveNoMemory;
    }
    open_ = true;
    // Tells only that the loop runs; the server may still refuse, which reaches Fail later. The
    // handler is copied, so a later Open that replaces events_ does not change who gets this
    // notice.
    QMetaObject::invokeMethod(
        receiver_.get(),
        [opened = events_.opened] {
            if (opened)
                opened();
        },
        Qt::QueuedConnection);
    return kWaveOk;
}

int PulseWaveIn::Prepare(WaveBuffer* buffer)
{
    if (!open_)
        return kWaveInvalidHandle;
    buffer->Prepared = true;
    return kWaveOk;
}

int PulseWaveIn::Unprepare(WaveBuffer* buffer)
{
    // While closed there is no loop to lock, and no second thread that could touch the queue.
    if (!open_)
        return queue_.Unprepare(buffer);
    LoopLock lock(loop_);
    return queue_.Unprepare(buffer);
}

int PulseWaveIn::Add(WaveBuffer* buffer)
{
    if (!open_)
        return kWaveInvalidHandle;
    LoopLock lock(loop_);
    return queue_.Add(buffer);
}

int PulseWaveIn::Start()
{
    if (!open_)
        return kWaveInvalidHandle;
    LoopLock lock(loop_);
    queue_.Start();
    return kWaveOk;
}

int PulseWaveIn::Reset()
{
    if (!open_)
        return kWaveInvalidHandle;
    LoopLock lock(loop_);
    queue_.Reset([this](WaveBuffer* b) { Back(b); });
    return kWaveOk;
}

int PulseWaveIn::Close()
{
    // Closing twice is no error, and posts no second closing notice.
    if (!open_)
        return kWaveOk;
    {
        // The lock is held for this block only: Destroy takes it itself and then stops the loop,
        // which must not be done with the lock held.
        LoopLock lock(loop_);
        queue_.Reset([this](WaveBuffer* b) { Back(b); });
    }
    Destroy();
    open_ = false;
    QMetaObject::invokeMethod(
        receiver_.get(),
        [closed = events_.closed] {
            if (closed)
                closed();
        },
        Qt::QueuedConnection);
    return kWaveOk;
}

std::string PulseWaveIn::SourceName() const
{
    // loop_ changes only in Open and Destroy, never on the loop's thread, so it can be tested
    // before locking.
    if (!loop_)
        return {};
    LoopLock lock(loop_);
    return source_;
}

std::uint32_t PulseWaveIn::MonitoredInput() const
{
    if (!loop_)
        return PA_INVALID_INDEX;
    LoopLock lock(loop_);
    return monitoredInput_;
}

void PulseWaveIn::OnContextState(pa_context* context, void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (in->device_ < 0) {
            // Subscribing comes before the listing, so a stream that appears after the list was
            // taken is still announced.
            Discard(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
            in->FindOwnStream();
        } else {
            in->sourcesSeen_ = 0;
            Discard(pa_context_get_source_info_list(context, OnSource, in));
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        in->Fail(kWaveFailed);
        break;
    default:
        break;
    }
}

// lookingUp_ stays set until OnSinkInput gets the closing call of the list; meanwhile
// OnSubscription starts no look-up of its own.
void PulseWaveIn::FindOwnStream()
{
    lookingUp_ = true;
    pa_operation* lookUp = pa_context_get_sink_input_info_list(context_, OnSinkInput, this);
    if (!lookUp) {
        lookingUp_ = false;
        ConnectStream(kDefaultMonitor, PA_INVALID_INDEX);
        return;
    }
    pa_operation_unref(lookUp);
}

void PulseWaveIn::OnSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
    void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    // The facility and the kind of event share one number, and "new" is the value zero, so it can
    // only be recognised after masking. A changed sink input, 0x12, splits into facility 2 and
    // kind 0x10, and is passed over.
    const bool newInput = (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT
        && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW;
    // Only a capture standing in on the default monitor looks for the own stream.
    if (!newInput || in->monitoredInput_ != PA_INVALID_INDEX || in->lookingUp_ || in->queue_.Failure() != kWaveOk)
        return;
    in->lookingUp_ = true;
    pa_operation* lookUp = pa_context_get_sink_input_info(context, index, OnSinkInput, in);
    if (!lookUp)
        in->lookingUp_ = false;
    Discard(lookUp);
}

// Answers both the full list and the look-up of a single input: one call with eol 0 for each input
// found, then one with eol positive at the end or negative on an error.
void PulseWaveIn::OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    if (!in->lookingUp_)
        return;
    if (eol == 0) {
        // The first match wins: it sets monitoredInput_, which makes the rest of the list fall
        // through here.
        if (!IsOwnCdStream(*info) || in->monitoredInput_ != PA_INVALID_INDEX)
            return;
        // The stream's own sink carries its monitor; the look-up of it ends this one.
        in->monitoredInput_ = info->index;
        Discard(pa_context_get_sink_info_by_index(context, info->sink, OnSinkOfInput, in));
        return;
    }
    // The end of the list, or an input that vanished before it could be read.
    in->lookingUp_ = false;
    // After a look-up started by OnSubscription, the default monitor is usually being recorded
    // already; the test of stream_ leaves it running when the new input was somebody else's.
    if (in->monitoredInput_ == PA_INVALID_INDEX && !in->stream_)
        in->ConnectStream(kDefaultMonitor, PA_INVALID_INDEX);
}

void PulseWaveIn::OnSinkOfInput(pa_context*, const pa_sink_info* info, int eol, void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    if (eol == 0) {
        // The server takes a source's index, written as text, in place of its name.
        in->ConnectStream(std::to_string(info->monitor_source), in->monitoredInput_);
        return;
    }
    if (eol < 0) {
        // The sink went away in between: stand in on the default monitor again.
        in->monitoredInput_ = PA_INVALID_INDEX;
        if (!in->stream_)
            in->ConnectStream(kDefaultMonitor, PA_INVALID_INDEX);
    }
}

void PulseWaveIn::OnSource(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    if (eol == 0) {
        // device_ is a position in the list, not a server index: device 2 matches the third
        // source, when two have been counted before it.
        if (in->sourcesSeen_++ == in->device_)
            in->ConnectStream(info->name, PA_INVALID_INDEX);
        return;
    }
    // A negative eol means the query failed; a list that ended normally without a stream means the
    // number lies beyond its last source.
    if (!in->stream_)
        in->Fail(eol < 0 ? kWaveFailed : kWaveBadDevice);
}

// Does nothing once the queue has failed, so an answer that arrives late cannot revive the
// capture. source_ is set after DropStream, which clears it.
void PulseWaveIn::ConnectStream(const std::string& source, std::uint32_t monitoredInput)
{
    if (queue_.Failure() != kWaveOk)
        return;
    DropStream();
    stream_ = pa_stream_new(context_, "Visualiser", &spec_, nullptr);
    if (!stream_) {
        Fail(kWaveFailed);
        return;
    }
    source_ = source;
    monitoredInput_ = monitoredInput;
    pa_stream_set_state_callback(stream_, OnStreamState, this);
    pa_stream_set_read_callback(stream_, OnReadable, this);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Only fragsize shapes the delivery here; tlength,
    // prebuf and minreq concern playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(format_.fragmentBytes);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (monitoredInput != PA_INVALID_INDEX) {
        // The monitored input has to be set before the stream connects. DONT_MOVE then keeps the
        // server from shifting the capture to another source.
        pa_stream_set_monitor_stream(stream_, monitoredInput);
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    }
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
        Fail(kWaveFailed);
}

void PulseWaveIn::DropStream()
{
    if (!stream_)
        return;
    // With the callbacks cleared first, the disconnect cannot re-enter OnStreamState, which would
    // connect anew or fail the capture.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    source_.clear();
}

void PulseWaveIn::OnStreamState(pa_stream* stream, void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
        return;
    // The server ends a monitor when the stream it watches goes; the default
    // monitor stands in until the stream is back.
    if (in->monitoredInput_ != PA_INVALID_INDEX && pa_context_get_state(in->context_) == PA_CONTEXT_READY) {
        // A new stream needs a context that is still ready; when the connection itself is lost,
        // the capture fails instead. This call also resets monitoredInput_, so OnSubscription
        // resumes its search.
        in->ConnectStream(kDefaultMonitor, PA_INVALID_INDEX);
        return;
    }
    in->Fail(kWaveFailed);
}

void PulseWaveIn::OnReadable(pa_stream* stream, std::size_t, void* self)
{
    auto* in = static_cast<PulseWaveIn*>(self);
    // One call may announce several fragments, so the loop reads until the peek finds nothing; an
    // empty peek must not be followed by a drop.
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data, but a length) is skipped.
        if (data)
            in->queue_.Record(static_cast<const std::byte*>(data), bytes, [in](WaveBuffer* b) { in->Back(b); });
        // The drop releases the memory behind data, so it follows Record. A hole needs it as well,
        // or the next peek would return the same hole.
        pa_stream_drop(stream);
    }
}

// Ends the recording but keeps the context and the loop: this can run on the loop's own thread,
// which cannot stop itself, so freeing them is left to Destroy.
void PulseWaveIn::Fail(int code)
{
    DropStream();
    queue_.Fail(code, [this](WaveBuffer* b) { Back(b); });
}

void PulseWaveIn::Back(WaveBuffer* buffer)
{
    // Posted under the loop's lock, from either thread, so that buffers a Reset
    // returned come back before any filled after it; each carries the handler of
    // its opening.
    HandOverQueued(receiver_.get(), [done = events_.done, buffer] {
        if (done)
            done(buffer);
    });
}

// Also clears up after an Open that stopped halfway, since a missing stream or context is skipped,
// and does nothing when called again.
void PulseWaveIn::Destroy()
{
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        DropStream();
        DropContext(context_);
        monitoredInput_ = PA_INVALID_INDEX;
        lookingUp_ = false;
    }
    // Stopping waits for the loop's thread, which needs the lock to finish, so the lock is
    // released first.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

} // namespace platform::os
