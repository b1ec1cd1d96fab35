#include "platform/AudioCdSerial.h"

namespace platform {

namespace {

std::uint32_t PackedMsf(int lsn)
{
    const auto address = static_cast<std::uint32_t>(lsn + kLeadInSectors);
    const std::uint32_t minutes = address / (60 * kSectorsPerSecond);
    const std::uint32_t seconds = address / kSectorsPerSecond % 60;
    const std::uint32_t frames = address % kSectorsPerSecond;
    return minutes << 16 | seconds << 8 | frames;
}

} // namespace

std::uint32_t AudioCdSerial(const Toc& toc)
{
    std::uint32_t serial = 0;
    for (const TocTrack& t : toc.tracks)
        serial += PackedMsf(t.startLsn);
    if (toc.TrackCount() > 0 && toc.TrackCount() < 3)
        serial += static_cast<std::uint32_t>(toc.leadOutLsn - toc.tracks.front().startLsn);
    return serial;
}

} // namespace platform
