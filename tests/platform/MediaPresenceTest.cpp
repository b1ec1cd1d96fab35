#include "platform/linux/UdevMediaMonitor.h"

#include <gtest/gtest.h>

using platform::MediaPresence;
using platform::UdevMediaEvent;

namespace {

UdevMediaEvent Change(const char* node, bool media)
{
    return {QString::fromLatin1(node), QStringLiteral("change"), true, true, false, media};
}

} // namespace

TEST(MediaPresence, ReportsEachChangeOnceThroughAStorm)
{
    MediaPresence presence;
    EXPECT_EQ(presence.Update(Change("/dev/sr0", true)), true);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(presence.Update(Change("/dev/sr0", true)), std::nullopt);
    EXPECT_EQ(presence.Update(Change("/dev/sr0", false)), false);
    EXPECT_EQ(presence.Update(Change("/dev/sr0", false)), std::nullopt);
}

TEST(MediaPresence, KeepsDrivesApartAndIgnoresOtherDevices)
{
    MediaPresence presence;
    EXPECT_EQ(presence.Update(Change("/dev/sr0", true)), true);
    EXPECT_EQ(presence.Update(Change("/dev/sr1", true)), true);
    UdevMediaEvent disk = Change("/dev/sda", false);
    disk.cdrom = false;
    EXPECT_EQ(presence.Update(disk), std::nullopt);
    UdevMediaEvent noMediaChange = Change("/dev/sr0", false);
    noMediaChange.mediaChange = false;
    EXPECT_EQ(presence.Update(noMediaChange), std::nullopt) << "a change that is not about media";
}

TEST(MediaPresence, EjectRequestAndUnpluggedDriveAreRemovals)
{
    MediaPresence presence;
    presence.Update(Change("/dev/sr0", true));
    UdevMediaEvent eject = Change("/dev/sr0", true);
    eject.mediaChange = false;
    eject.ejectRequest = true;
    EXPECT_EQ(presence.Update(eject), false);

    presence.Update(Change("/dev/sr1", true));
    UdevMediaEvent unplugged{QStringLiteral("/dev/sr1"), QStringLiteral("remove"), true, false, false, false};
    EXPECT_EQ(presence.Update(unplugged), false);
}
