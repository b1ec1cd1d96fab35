#pragma once
// An audio output that plays a PlaybackFeed.
//
// Restart and SetPaused are called on the UI thread and return at once. The
// output pops the feed's frames of the generation it was last restarted with, in
// real time, reports how many of them have been heard, and calls rangePlayed once
// the generation's last frame has been heard. failed tells that the output cannot
// go on (the audio server went away); the owner then replaces it. ready tells that
// the output can sound now (its stream is connected), so an owner that plays
// silently meanwhile can hand the range over. joined tells that the first frame
// of a range appended to the feed has been heard. Every event comes from the
// output's own thread.

#include "platform/linux/audio/PlaybackFeed.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace platform::os {

struct OutputEvents {
    std::function<void(std::uint64_t generation)> rangePlayed;
    std::function<void(const QString& reason)> failed;
    std::function<void()> ready;
    std::function<void(std::uint64_t generation)> joined;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Drops whatever is buffered and not yet heard and plays the generation; its
    // first heardFrames frames count as heard already (a replacement output takes
    // over a range in the middle). Unpauses.
    virtual void Restart(std::uint64_t generation, std::uint64_t heardFrames) = 0;
    // Paused, the heard position stands still and nothing is popped.
    virtual void SetPaused(bool paused) = 0;
    // Looks at the feed now rather than at the next request for audio: frames of
    // a dropped appended range are taken back before they can be heard.
    virtual void Refresh() = 0;
};

} // namespace platform::os
