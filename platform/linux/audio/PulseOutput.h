#pragma once
// The audio output on a PulseAudio (or PipeWire pulse) server: one playback stream
// "CD Audio", S16LE 44.1 kHz stereo, about 150 ms of target latency, run by a
// pa_threaded_mainloop.
//
// The output thread wakes only when the server asks for audio, and while the
// feed runs dry at a range's start, a few times until the reader has caught up:
// never while paused, finished or idle. The stream's timing is asked for by the
// output itself, about once a second while it plays and once after every flush,
// cork or uncork, and interpolated in between; an idle stream asks for none.
//
// Heard frames are counted from the writes since the last flush minus the
// stream's latency (write index to heard position), because the stream's own
// time never rewinds. A range ends with a drain; as the drain is acknowledged when
// the data has reached the sink, not when it has been heard, the range counts as
// played one measured latency later. Frames taken back (a dropped appended range)
// are overwritten with silence in the server's buffer; the silence counts as no
// frame of the stream.
//
// The size of the server's requests follows the device's latency: small while the
// device runs at a high latency, the server's own while another stream runs it low.
//
// An output may be started before its owner exists (the server contacted while
// the program starts) and its events handed over later with Attach.

#include "platform/linux/audio/AudioOutput.h"

#include <pulse/pulseaudio.h>

#include <vector>

namespace platform::os {

class PulseOutput final : public AudioOutput {
public:
    PulseOutput(PlaybackFeed& feed, OutputEvents events);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Starts connecting; false with the reason when the connection fails at once.
    // A later failure arrives through OutputEvents::failed.
    bool Start(QString* reason);
    // Replaces the events; whatever happened before that the new ones are for (the
    // stream became ready, the connection failed) is told through them at once.
    void Attach(OutputEvents events);

    void Restart(std::uint64_t generation, std::uint64_t heardFrames) override;
    void SetPaused(bool paused) override;
    void Refresh() override;

private:
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void OnStarvedTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void OnDrained(pa_stream* stream, int success, void* self);
    static void OnLatencyWaited(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void OnTimingUpdated(pa_stream* stream, int success, void* self);
    static void OnDeviceInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnRequestSizeSet(pa_stream* stream, int success, void* self);

    void CreateStream();
    // The target latency, with small requests or the server's own.
    static pa_buffer_attr BufferAttr(bool smallRequests);
    // Asks for the device's latency, from which the size of the requests is chosen.
    void AskDeviceLatency();
    void ChooseRequestSize(pa_usec_t deviceLatency);
    void CancelRequestSize();
    void Pump();
    // Writes what the feed holds; false when the feed ran dry before the request was met.
    bool WriteAvailable();
    // At a range's start, before its first write: not enough read yet to start on.
    bool Starting() const;
    void LookAgainSoon();
    void TakeBack(std::uint64_t fromFrame);
    std::uint64_t StreamFrames(std::uint64_t rawFrames) const;
    void UpdateHeard();
    // Asks the server for the stream's timing: at once when `fresh` (the last
    // answer no longer holds) or while no answer holds, otherwise only once the
    // last is a second old.
    void RequestTiming(bool fresh);
    void CancelTiming();
    void StartDrain();
    void CompleteRange();
    void CancelEndOfRange();
    void TellReady();
    void Fail(const QString& reason);
    void Destroy();

    PlaybackFeed& feed_;
    OutputEvents events_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* starvedTimer_ = nullptr;
    pa_time_event* latencyTimer_ = nullptr;
    pa_operation* drain_ = nullptr;
    pa_operation* timing_ = nullptr;
    pa_operation* deviceInfo_ = nullptr;
    pa_operation* requestChange_ = nullptr;

    // Guarded by the mainloop lock.
    std::uint64_t generation_ = 0;
    std::uint64_t heardBase_ = 0; // frames heard before the last flush
    std::uint64_t written_ = 0; // frames of the stream written since the last flush
    std::uint64_t rawWritten_ = 0; // frames written since the last flush, silence included
    struct Silence {
        std::uint64_t at = 0; // raw frame where it starts
        std::uint64_t frames = 0;
    };
    std::vector<Silence> silences_; // since the last flush, in order
    int quickLooks_ = 0; // looks left before the range's first write that come soon
    std::uint64_t heard_ = 0;
    pa_usec_t timingAskedAt_ = 0;
    bool timingStale_ = true; // no answer since the stream was flushed, corked or uncorked
    bool askAgain_ = false; // such a change came while a question was under way
    bool smallRequests_ = false; // the stream asks for audio in small requests
    bool requestsAsked_ = false; // what the change under way asks for
    bool latencyUntold_ = false; // the server does not tell the device's latency
    bool paused_ = false;
    bool ending_ = false; // draining or waiting out the latency
    bool finished_ = true; // nothing to play until the first Restart
    bool ready_ = false; // the stream has become ready
    bool failed_ = false;
    QString failure_;
};

} // namespace platform::os
