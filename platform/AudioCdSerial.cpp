/*
 * Derives a disc's serial from its track start times, with an extra term for discs of one or two
 * tracks.
 */
#include "platform/AudioCdSerial.h"

namespace platform {

namespace {

std::uint32_t AbsoluteAddress(int lsn)
{
    return static_cast<std::uint32_t>(lsn + kLeadInSectors);
}

std::uint32_t FrameField(int lsn)
{
    return AbsoluteAddress(lsn) % kSectorsPerSecond;
}

std::uint32_t PackedMsf(int lsn)
{
    // At 75 sectors a second, address 10000 is 2 min 13 s 25 frames, packed as 0x020D19.
    const std::uint32_t address = AbsoluteAddress(lsn);
    const std::uint32_t minutes = address / (60 * kSectorsPerSecond);
    const std::uint32_t seconds = address / kSectorsPerSecond % 60;
    return minutes << 16 | seconds << 8 | FrameField(lsn);
}

} // namespace

std::uint32_t AudioCdSerial(const Toc& toc)
{
    std::uint32_t serial = 0;
    for (const TocTrack& t : toc.tracks)
        serial += PackedMsf(t.startLsn);
    if (toc.TrackCount() > 0 && toc.TrackCount() < 3) {
        const int first = toc.tracks.front().startLsn;
        // The lead-in would cancel in this difference, so plain sector numbers do.
        serial += FrameField(first) + static_cast<std::uint32_t>(toc.leadOutLsn - first);
    }
    return serial;
}

} // namespace platform
