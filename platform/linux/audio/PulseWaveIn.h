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
// The client runs in the calling thread's own event loop (GLib's, which Qt's
// event dispatcher runs), not in a thread of its own: a captured fragment wakes
// that thread once and is gathered into the queued buffers there, with no hand-
// over between threads. Every call returns at once; connecting and every look-up
// are answered later through the loop. Under an event dispatcher that does not
// run GLib's loop the device cannot open.

#include "platform/WaveIn.h"

#include <pulse/pulseaudio.h>

#include <QObject>

#include <deque>
#include <memory>
#include <string>

struct pa_glib_mainloop;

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
    std::string SourceName() const { return source_; }
    // The sink input it monitors, PA_INVALID_INDEX for a whole source.
    std::uint32_t MonitoredInput() const { return monitoredInput_; }

private:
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
    void Record(const std::byte* data, std::size_t bytes);
    void Fail(int code);
    void ReturnAll();
    void PostDone(WaveBuffer* buffer);
    void Destroy();

    // Notices are queued calls on it, dropped with it.
    std::unique_ptr<QObject> receiver_;
    WaveInEvents events_;
    WaveFormat format_;
    pa_sample_spec spec_{};
    int device_ = -1;
    bool open_ = false;

    pa_glib_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string source_;
    std::uint32_t monitoredInput_ = PA_INVALID_INDEX;
    bool lookingUp_ = false; // a look-up of the own stream is under way
    int sourcesSeen_ = 0;

    std::deque<WaveBuffer*> queue_;
    bool started_ = false;
    int failure_ = kWaveOk;
};

} // namespace platform::os
