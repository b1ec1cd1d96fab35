#pragma once
// Wave input from a PulseAudio (or PipeWire pulse) server: one record stream per
// open, at the requested format with one buffer per fragment.
//
// Device -1 records the monitor of this process's own "CD Audio" playback stream,
// so the picture shows the disc and nothing else that plays, in step with what is
// heard. Until that stream exists (or after it has gone) the monitor of the
// default output stands in, and the capture moves to the stream once the server
// announces it. Devices 0, 1, … are the server's capture sources in its order.
//
// Threads: the client runs on a pa_threaded_mainloop of its own, as the output and
// the volume devices do. The captured fragments are gathered into the queued
// buffers on that thread, and each filled buffer is handed to the UI thread in one
// queued call. Every call returns at once; connecting and every look-up are
// answered later on the loop's thread. The queue is shared with the loop's thread
// under the loop's lock, under which every notice is also posted, so notices keep
// the order of the events that caused them.

#include "platform/WaveIn.h"

#include <pulse/pulseaudio.h>

#include <QObject>

#include <memory>
#include <string>

namespace platform::os {

class PulseWaveIn final : public WaveIn {
public:
    PulseWaveIn();
    ~PulseWaveIn() override;
    PulseWaveIn(const PulseWaveIn&) = delete;
    PulseWaveIn& operator=(const PulseWaveIn&) = delete;

    int Open(int device, const WaveFormat& format, WaveInEvents events) override;
    int Prepare(WaveBuffer* buffer) override;
    int Unprepare(WaveBuffer* buffer) override;
    int Add(WaveBuffer* buffer) override;
    int Start() override;
    int Reset() override;
    int Close() override;
    QString ErrorText(int code) const override { return WaveInResultText(code); }

    // The source the stream records now ("" before it connects), for tests.
    std::string SourceName() const;
    // The sink input it monitors, PA_INVALID_INDEX for a whole source.
    std::uint32_t MonitoredInput() const;

private:
    // Loop side: called on the loop's thread, or under its lock.
    static void OnContextState(pa_context* context, void* self);
    static void OnSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
    static void OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
    static void OnSinkOfInput(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnSource(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnReadable(pa_stream* stream, std::size_t bytes, void* self);

    void FindOwnStream();
    void ConnectStream(const std::string& source, std::uint32_t monitoredInput);
    void DropStream();
    void Fail(int code);
    void Back(WaveBuffer* buffer);
    void Destroy();

    // Notices are queued calls on it, dropped with it.
    std::unique_ptr<QObject> receiver_;
    bool open_ = false; // UI thread only

    // Set by Open before the loop runs, read on its thread.
    WaveInEvents events_;
    WaveFormat format_;
    pa_sample_spec spec_{};
    int device_ = -1;

    pa_threaded_mainloop* loop_ = nullptr;
    // Under the loop's lock.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string source_;
    std::uint32_t monitoredInput_ = PA_INVALID_INDEX;
    bool lookingUp_ = false; // a look-up of the own stream is under way
    int sourcesSeen_ = 0;
    WaveBufferQueue queue_;
};

} // namespace platform::os
