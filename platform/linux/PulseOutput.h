#pragma once
// The audio output on a PulseAudio (or PipeWire pulse) server: one playback stream
// "CD Audio", S16LE 44.1 kHz stereo, about 150 ms of target latency, run by a
// pa_threaded_mainloop.
//
// Heard frames are counted from the writes since the last flush minus the
// stream's latency (write index to heard position), because the stream's own
// time never rewinds. A range ends with a drain; as the drain is acknowledged when
// the data has reached the sink, not when it has been heard, the range counts as
// played one measured latency later.

#include "platform/linux/AudioOutput.h"

#include <pulse/pulseaudio.h>

namespace platform::linux_cd {

class PulseOutput final : public AudioOutput {
public:
    PulseOutput(PlaybackFeed& feed, OutputEvents events);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Starts connecting; false with the reason when the connection fails at once.
    // A later failure arrives through OutputEvents::failed.
    bool Start(QString* reason);

    void Restart(std::uint64_t generation, std::uint64_t heardFrames) override;
    void SetPaused(bool paused) override;

private:
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void OnPumpTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void OnDrained(pa_stream* stream, int success, void* self);
    static void OnLatencyWaited(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

    void CreateStream();
    void Pump();
    void WriteAvailable();
    void UpdateHeard();
    void StartDrain();
    void CompleteRange();
    void CancelEndOfRange();
    void Fail(const QString& reason);
    void Destroy();

    PlaybackFeed& feed_;
    OutputEvents events_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* pumpTimer_ = nullptr;
    pa_time_event* latencyTimer_ = nullptr;
    pa_operation* drain_ = nullptr;

    // Guarded by the mainloop lock.
    std::uint64_t generation_ = 0;
    std::uint64_t heardBase_ = 0; // frames heard before the last flush
    std::uint64_t written_ = 0;   // frames written since the last flush
    std::uint64_t heard_ = 0;
    bool paused_ = false;
    bool ending_ = false;   // draining or waiting out the latency
    bool finished_ = true;  // nothing to play until the first Restart
    bool failed_ = false;
};

} // namespace platform::linux_cd
