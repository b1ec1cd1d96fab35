// Gaps in a recording of a sine: frames where both channels are 0, in runs of at least
// two (the sine's own zero crossings are single frames), between the first and the last
// frame of sound.
#pragma once

#include <QByteArray>

#include <cstdint>

struct SilentFrames {
    std::int64_t heardFrom = 0;
    std::int64_t heardTo = 0;
    std::int64_t gap = 0;
};

inline SilentFrames FindSilentFrames(const QByteArray& recording)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(recording.constData());
    const std::int64_t frames = recording.size() / 4;
    const auto silent = [&](std::int64_t f) { return samples[2 * f] == 0 && samples[2 * f + 1] == 0; };
    SilentFrames found;
    std::int64_t first = 0;
    while (first < frames && silent(first))
        ++first;
    std::int64_t last = frames;
    while (last > first && silent(last - 1))
        --last;
    found.heardFrom = first;
    found.heardTo = last;
    for (std::int64_t f = first; f < last;) {
        std::int64_t run = 0;
        while (f + run < last && silent(f + run))
            ++run;
        if (run >= 2)
            found.gap += run;
        f += run > 0 ? run : 1;
    }
    return found;
}
