#pragma once
// The audio output used when no audio server answers: a thread that consumes the
// feed at 44 100 frames a second by the steady clock, so positions advance and
// ranges end exactly as they would with sound. Frames consumed count as heard.

#include "platform/linux/audio/AudioOutput.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::os {

class SilentOutput final : public AudioOutput {
public:
    SilentOutput(PlaybackFeed& feed, OutputEvents events);
    ~SilentOutput() override;

    void Restart(std::uint64_t generation, std::uint64_t heardFrames) override;
    void SetPaused(bool paused) override;
    // Frames are taken as they are heard: none waits to be taken back.
    void Refresh() override {}

private:
    void Run();
    void ConsumeDueFrames(std::unique_lock<std::mutex>& lock);

    PlaybackFeed& feed_;
    OutputEvents events_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool paused_ = false;
    bool restarted_ = false;
    bool done_ = true; // nothing to play until the first Restart
    std::uint64_t generation_ = 0;
    std::uint64_t heard_ = 0;
    std::thread thread_;
};

} // namespace platform::os
