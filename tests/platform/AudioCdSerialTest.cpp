// The serial Windows reports for an audio CD, from the TOC alone.
#include "platform/AudioCdSerial.h"

#include <gtest/gtest.h>

namespace {

using platform::Toc;

// Numbers the tracks from 1 in the order given and marks each with true; the start addresses are
// taken as they are, without sorting.
Toc TocOf(std::vector<int> startLsns, int leadOut)
{
    Toc toc;
    for (std::size_t i = 0; i < startLsns.size(); ++i)
        toc.tracks.push_back({static_cast<int>(i) + 1, startLsns[i], true});
    toc.leadOutLsn = leadOut;
    return toc;
}

// Packed minutes << 16 | seconds << 8 | frames of an absolute address.
constexpr std::uint32_t Msf(std::uint32_t m, std::uint32_t s, std::uint32_t f)
{
    return m << 16 | s << 8 | f;
}

// An absolute address is the LSN plus 150 frames, at 75 frames a second: LSN 4533 gives 4683, or
// 1:02:33. The serial sums the packed track starts. With one or two tracks it also adds the first
// start's frame field and the distance from there to the lead-out, as in 33 + (9000 - 33).
TEST(AudioCdSerial, FollowsTheWindowsRuleForEveryTrackCount)
{
    const struct {
        const char* name;
        Toc toc;
        std::uint32_t serial;
    } cases[] = {
        {"one track on a whole second", TocOf({0}, 3000), Msf(0, 2, 0) + 0 + 3000},
        {"one track at LSN 33 adds its frame field", TocOf({33}, 3033), Msf(0, 2, 33) + 33 + 3000},
        {"one track at LSN 75 is on a whole second again", TocOf({75}, 3075), Msf(0, 3, 0) + 0 + 3000},
        {"two tracks, the first at LSN 33", TocOf({33, 4533}, 9000), Msf(0, 2, 33) + Msf(1, 2, 33) + 33 + 8967},
        {"two tracks, the first at LSN 182", TocOf({182, 4500}, 9000), Msf(0, 4, 32) + Msf(1, 2, 0) + 32 + 8818},
        {"three tracks take no correction", TocOf({33, 3010, 9000}, 12000),
            Msf(0, 2, 33) + Msf(0, 42, 10) + Msf(2, 2, 0)},
        {"no tracks", TocOf({}, 0), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AudioCdSerial(c.toc), c.serial) << c.name;
}

} // namespace
