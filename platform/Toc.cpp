/*
 * Answers track questions by linear scans of the track list, relying on its ascending order.
 */
#include "platform/Toc.h"

#include <algorithm>

namespace platform {

const TocTrack* Toc::Track(int number) const
{
    for (const TocTrack& t : tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

int Toc::TrackLengthSectors(int number) const
{
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].number != number)
            continue;
        int end = leadOutLsn;
        if (i + 1 < tracks.size()) {
            const TocTrack& next = tracks[i + 1];
            // Across sessions the gap is taken off: with the next track at 211400, this one ends
            // at 200000, not at 211400.
            end = next.session == tracks[i].session ? next.startLsn : next.startLsn - kSessionGapSectors;
        }
        // A start beyond the computed end gives 0, not a negative length.
        return std::max(0, end - tracks[i].startLsn);
    }
    return 0;
}

const TocTrack* Toc::TrackAt(int lsn) const
{
    const TocTrack* found = nullptr;
    // Later matches replace earlier ones, so a sector past the lead-out still gives the last
    // track.
    for (const TocTrack& t : tracks)
        if (t.startLsn <= lsn)
            found = &t;
    return found;
}

bool Toc::HasAudioTrack() const
{
    return std::any_of(tracks.begin(), tracks.end(), [](const TocTrack& t) { return t.audio; });
}

} // namespace platform
