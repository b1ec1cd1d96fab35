#pragma once
// The auxiliary volume devices on a PulseAudio (or PipeWire pulse) server, over
// one connection run by a pa_threaded_mainloop:
//   0 "CD Audio"       this process's own playback stream named "CD Audio" (its
//                      sink-input volume), found again whenever it is re-created;
//   1 "Master Volume"  the server's default sink, following a change of default.
//
// Channel value v is the server volume v × PA_VOLUME_NORM / 0xFFFF, rounded, so
// 0xFFFF is 100 %; louder server volumes read as 0xFFFF and a muted line reads as
// 0. A sink of more than two channels takes the left value on its left-side
// channels and the right value on the others; reads come from front left and
// front right. Writing a value above 0 to a muted line unmutes it, so the line
// plays at the level written.
//
// The server's change reports keep a copy on the UI thread current; reads answer
// from it. While no server answers (none at start, or it went away) both devices
// are counted but absent, and the connection is tried again every second; they
// are present once a server is there.
//
// A new "CD Audio" stream that reads 0 unmuted is read again a second later before
// the line is present: PipeWire reports a new stream at 0 until the volume it
// restores is known, and a start-up must not judge the line silent from that.

#include "platform/AuxDevices.h"

#include <QObject>

#include <pulse/pulseaudio.h>

#include <array>
#include <set>
#include <vector>

namespace platform::os {

class PulseAuxDevices final : public QObject, public AuxDevices {
public:
    PulseAuxDevices();
    ~PulseAuxDevices() override;
    PulseAuxDevices(const PulseAuxDevices&) = delete;
    PulseAuxDevices& operator=(const PulseAuxDevices&) = delete;

    int Count() const override { return loop_ ? kLineCount : 0; }
    std::optional<std::uint32_t> GetVolume(int device) const override;
    bool SetVolume(int device, std::uint32_t value) override;
    std::optional<AuxCaps> GetCaps(int device) const override;
    void WhenPresent(int device, std::function<void()> action) override;

private:
    static constexpr int kCdLine = 0;
    static constexpr int kMasterLine = 1;
    static constexpr int kLineCount = 2;

    // What the mainloop thread knows of a line's server object; under the loop lock.
    struct Target {
        std::uint32_t index = PA_INVALID_INDEX;
        pa_channel_map map{};
        bool muted = false;
    };
    // A line as the server last reported it, handed to the UI thread.
    struct Report {
        bool present = false;
        std::uint32_t value = 0;
        int channels = 0;
        std::uint64_t writes = 0; // the line's writes acknowledged when it was read
    };
    // The UI thread's copy of a line.
    struct Copy {
        bool present = false;
        std::uint32_t value = 0;
        int channels = 0;
    };
    struct LineRef {
        PulseAuxDevices* self;
        int line;
    };

    static void OnContextState(pa_context* context, void* self);
    static void OnEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
    static void OnSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnInputInfo(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
    static void OnWritten(pa_context* context, int success, void* line);
    static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void OnSettled(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

    // Mainloop side, under the loop lock.
    bool Connect();
    void Disconnect();
    void Lost();
    void ScheduleRetry();
    void QueryMaster();
    void QueryInput(std::uint32_t index);
    void ForgetInput(std::uint32_t index);
    void Settle(std::uint32_t index);
    void Publish(int line, const pa_cvolume& volume);
    void PublishAbsent(int line);
    void Post(int line, Report report);

    // UI side.
    void Receive(int line, Report report);
    bool IsLine(int device) const { return device >= 0 && device < Count(); }

    pa_threaded_mainloop* loop_ = nullptr;

    // Under the loop lock.
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_time_event* settle_ = nullptr;
    std::uint32_t settling_ = PA_INVALID_INDEX; // the new stream read again when settle_ fires
    std::uint32_t settled_ = PA_INVALID_INDEX; // the stream whose readings count
    std::array<Target, kLineCount> targets_;
    std::set<std::uint32_t> ownInputs_; // sink inputs of this process named "CD Audio"
    std::array<std::uint64_t, kLineCount> writesSent_{}; // changed by the UI thread only
    std::array<std::uint64_t, kLineCount> writesAcked_{};
    std::array<LineRef, kLineCount> lineRefs_;

    // UI thread only.
    std::array<Copy, kLineCount> copies_;
    std::vector<std::pair<int, std::function<void()>>> waiting_;
};

} // namespace platform::os
