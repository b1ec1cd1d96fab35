/*
 * Feeds hand-made udev events to MediaPresence and DriveMediaEvents and checks which of them count
 * as news. MediaPresence remembers per device node whether a disc is in and answers true for an
 * arrival, false for a removal and nullopt for nothing new. DriveMediaEvents works on a
 * LinuxDriveTable, adds drives as they appear and turns the news into reports with drive letters.
 * Both carry state from one event to the next, so the order of events within a test matters.
 */
#include "platform/linux/media/UdevMediaMonitor.h"

#include <gtest/gtest.h>

using platform::MediaPresence;
using platform::UdevMediaEvent;

namespace {

// A "change" event of a CD drive with the media change flag set, which makes its media value
// count.
UdevMediaEvent Change(const char* node, bool media)
{
    return {QString::fromLatin1(node), QStringLiteral("change"), true, true, false, media};
}

} // namespace

TEST(MediaPresence, ReportsEachChangeOnceThroughAStorm)
{
    MediaPresence presence;
    EXPECT_EQ(presence.Update(Change("/dev/sr0", true)), true);
    // The repeats say what is already known, so none of them may be reported.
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
    // The drive is known to hold a disc, so this event would be a removal if its media value were
    // used. With the flag off it must change nothing.
    UdevMediaEvent noMediaChange = Change("/dev/sr0", false);
    noMediaChange.mediaChange = false;
    EXPECT_EQ(presence.Update(noMediaChange), std::nullopt) << "a change that is not about media";
}

TEST(MediaPresence, EjectRequestAndUnpluggedDriveAreRemovals)
{
    MediaPresence presence;
    presence.Update(Change("/dev/sr0", true));
    // The event still says that media is present, since the disc has not left the drive yet. The
    // eject request outweighs that.
    UdevMediaEvent eject = Change("/dev/sr0", true);
    eject.mediaChange = false;
    eject.ejectRequest = true;
    EXPECT_EQ(presence.Update(eject), false);

    presence.Update(Change("/dev/sr1", true));
    // An unplugged drive takes its disc along, so "remove" is a removal even without the media
    // change flag.
    UdevMediaEvent unplugged{QStringLiteral("/dev/sr1"), QStringLiteral("remove"), true, false, false, false};
    EXPECT_EQ(presence.Update(unplugged), false);
}

namespace {

// Unlike Change(), this leaves the media change flag off, so the action alone has to make the
// event count.
UdevMediaEvent Event(const char* node, const char* action, bool media)
{
    return {QString::fromLatin1(node), QString::fromLatin1(action), true, false, false, media};
}

} // namespace

TEST(MediaPresence, DrivePluggedInReportsOnlyTheDiscItHolds)
{
    MediaPresence presence;
    EXPECT_EQ(presence.Update(Event("/dev/sr1", "add", true)), true);
    EXPECT_EQ(presence.Update(Event("/dev/sr2", "add", false)), std::nullopt) << "an empty drive is no news";
    // The empty drive was noted without a report, and its first disc is still news.
    EXPECT_EQ(presence.Update(Change("/dev/sr2", true)), true);
}

TEST(DriveMediaEvents, DrivesThatComeAndGoKeepTheirLettersAndReportTheirDiscs)
{
    using Report = platform::DriveMediaEvents::Report;
    platform::LinuxDriveTable table(QStringList{"/dev/sr0"});
    platform::DriveMediaEvents events(table);
    UdevMediaEvent disk = Event("/dev/sdb", "add", false);
    disk.cdrom = false;
    // Letters are given in order of appearance after D for /dev/sr0, so these steps must keep
    // their order. A drive that comes back on the same node gets its old letter, as /dev/sr1 does
    // with E.
    const struct {
        const char* name;
        UdevMediaEvent event;
        std::optional<Report> report;
    } steps[] = {
        {"a USB stick is no drive", disk, std::nullopt},
        {"a drive plugged in with a disc gets E", Event("/dev/sr1", "add", true), Report{'E', true}},
        {"an empty drive plugged in gets F", Event("/dev/sr2", "add", false), std::nullopt},
        {"its disc arrives", Change("/dev/sr2", true), Report{'F', true}},
        {"the first drive keeps D", Change("/dev/sr0", true), Report{'D', true}},
        {"unplugged while its disc plays", Event("/dev/sr1", "remove", false), Report{'E', false}},
        {"plugged in again", Event("/dev/sr1", "add", true), Report{'E', true}},
        {"an unknown drive going away", Event("/dev/sr9", "remove", false), std::nullopt},
    };
    for (const auto& step : steps)
        EXPECT_EQ(events.Handle(step.event), step.report) << step.name;
    // The three are sr0, sr1 and sr2. Neither the USB stick nor the removal of the unknown sr9 may
    // add an entry.
    EXPECT_EQ(table.List().size(), 3u);
    EXPECT_EQ(table.Find('F')->source, QStringLiteral("/dev/sr2"));
}
