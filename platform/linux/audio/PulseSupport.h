#pragma once
// Small pieces every PulseAudio client of the player shares: the mainloop lock as
// a scope, dropping an operation nobody waits for, and how the player's own
// playback stream is told apart from everything else the server plays.

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <cstring>
#include <string>

namespace platform::os {

// The name of the player's playback stream, as mixers show it.
inline constexpr const char* kCdStreamName = "CD Audio";

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

inline void Discard(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// Ends a connection without a word more from it: its callbacks are cleared first.
inline void DropContext(pa_context*& context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

// A sink input of this process named "CD Audio": the deck's own playback stream.
inline bool IsOwnCdStream(const pa_sink_input_info& info)
{
    const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    const char* name = pa_proplist_gets(info.proplist, PA_PROP_MEDIA_NAME);
    return pid && name && std::to_string(::getpid()) == pid && std::strcmp(name, kCdStreamName) == 0;
}

} // namespace platform::os
