#pragma once
// A cue sheet's disc: the sheet's files laid end to end, with the silence the
// sheet names but no file holds, addressed as the disc the rip was made from.
//
// Layout rules, so that lengths and the serial are the original disc's: a track
// starts at its INDEX 01; what lies before it (INDEX 00, PREGAP) ends the previous
// track, as on the disc; track 1's PREGAP up to two seconds is the disc's lead-in,
// not silence on the disc; POSTGAP ends its own track; the first track of a later
// session starts 11,400 sectors after the previous session's last audio.

#include "platform/linux/discs/CueSheet.h"
#include "platform/linux/discs/ImageDisc.h"

#include <optional>

namespace platform::os {

// A run of disc sectors: from one file, or silence (file < 0).
struct CueExtent {
    int startLsn = 0;
    int sectors = 0;
    int file = -1;
    int fileSector = 0;
};

struct CueLayout {
    Toc toc;
    std::vector<CueExtent> extents; // ascending, without holes, up to the lead-out
};

// fileSectors: the length of each of the sheet's files in sectors. nullopt with
// the reason in *failure when an index lies beyond its file, a track is empty or
// the disc would be longer than MSF addresses reach.
std::optional<CueLayout> LayOutCueSheet(const CueSheet& sheet, const std::vector<qint64>& fileSectors,
    QString* failure);

// The disc of the sheet at path; nullptr with the reason in *failure.
std::unique_ptr<ImageDisc> OpenCueDisc(const QString& path, QString* failure);

} // namespace platform::os
