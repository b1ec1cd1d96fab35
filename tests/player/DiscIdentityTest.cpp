#include "platform/AudioCdSerial.h"
#include "platform/fake/FakePlatform.h"
#include "player/cd/CDROM.h"

#include <gtest/gtest.h>

using platform::Toc;

namespace {

Toc TocOf(std::vector<int> startLsns, int leadOut)
{
    Toc toc;
    for (std::size_t i = 0; i < startLsns.size(); ++i)
        toc.tracks.push_back({static_cast<int>(i) + 1, startLsns[i], true});
    toc.leadOutLsn = leadOut;
    return toc;
}

} // namespace

TEST(AudioCdSerial, SumsTrackStartsAndAddsLengthBelowThreeTracks)
{
    struct Case {
        Toc toc;
        std::uint32_t serial;
    };
    const Case cases[] = {
        // One track at 00:02:00 (0x000200), lead-out 3000 sectors later.
        {TocOf({0}, 3000), 0x000200u + 3000u},
        // Two tracks: 00:02:00 and 01:02:00 (LSN 4500 + 150 = 4650 = 1:02:00).
        {TocOf({0, 4500}, 9000), 0x000200u + 0x010200u + 9000u},
        // Three tracks: no length term. 00:02:00, 00:42:10 (LSN 3010+150=3160=0:42:10), 02:02:00.
        {TocOf({0, 3010, 9000}, 12000), 0x000200u + 0x002A0Au + 0x020200u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::AudioCdSerial(c.toc), c.serial);
}

TEST(SerialId, UpperCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(SerialToString(0x12AB34CD), QStringLiteral("12AB34CD"));
    EXPECT_EQ(SerialToString(0x00ABCDEF), QStringLiteral("ABCDEF"));
    EXPECT_EQ(SerialToString(0x0001A2F3), QStringLiteral("1A2F3"));
    EXPECT_EQ(SerialToString(10), QStringLiteral("A"));
    EXPECT_EQ(SerialToString(0), QStringLiteral("0"));
}

TEST(AudioDisc, TrueOnlyWithAReadableDiscInTheDrive)
{
    platform::fake::FakePlatform system;
    TCDROM cdrom(system, nullptr);
    cdrom.SetDrive(QLatin1Char('d'));
    EXPECT_FALSE(cdrom.AudioDisc()) << "empty drive";
    system.InsertDisc(QLatin1Char('D'), {platform::fake::MakeToc({30, 40}), 0x1A2F3});
    EXPECT_TRUE(cdrom.AudioDisc()) << "lower-case letter names the same drive";
    EXPECT_EQ(cdrom.SerialID(), QStringLiteral("1A2F3"));
    system.DriveAt(QLatin1Char('D')).trayOpen = true;
    EXPECT_FALSE(cdrom.AudioDisc()) << "tray open";
    cdrom.SetDrive(QLatin1Char('E'));
    EXPECT_FALSE(cdrom.AudioDisc()) << "no such drive";
}
