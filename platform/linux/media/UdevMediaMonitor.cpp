/*
 * Turns udev's disk events into "disc arrived" or "disc gone" reports for drive letters. Create
 * sets up the libudev context and monitor; from then on the socket notifier wakes ReceiveDevices,
 * which drains the queue. Handle flattens each device into a UdevMediaEvent, DriveMediaEvents
 * finds its letter, and MediaPresence drops repeats by remembering the last state per device node.
 * OnMediaChanged hears only what passes both.
 */
#include "platform/linux/media/UdevMediaMonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

namespace platform {

namespace {

// A property the device lacks comes back as null and counts as no match.
bool PropertyIs(udev_device* device, const char* name, const char* value)
{
    const char* actual = udev_device_get_property_value(device, name);
    return actual && std::strcmp(actual, value) == 0;
}

} // namespace

std::unique_ptr<UdevMediaMonitor> UdevMediaMonitor::Create(LinuxDriveTable& drives)
{
    // Without udevd a monitor is made but never hears anything.
    if (!UdevDaemonRuns())
        return nullptr;
    udev* context = udev_new();
    if (!context)
        return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter goes in before receiving starts, so the socket listens for whole disks only, not
    // partitions.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevMediaMonitor>(new UdevMediaMonitor(drives, context, monitor));
}

UdevMediaMonitor::UdevMediaMonitor(LinuxDriveTable& drives, udev* context, udev_monitor* monitor)
    : udev_(context), monitor_(monitor),
      notifier_(std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor), QSocketNotifier::Read)), events_(drives)
{
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReceiveDevices(); });
}

UdevMediaMonitor::~UdevMediaMonitor()
{
    // The notifier watches a descriptor that the monitor owns, so it must go before the monitor is
    // released.
    notifier_.reset();
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
}

void UdevMediaMonitor::ReceiveDevices()
{
    // One wake-up may stand for several queued events; null means that the queue is empty.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        Handle(device);
        udev_device_unref(device);
    }
}

void UdevMediaMonitor::Handle(udev_device* device)
{
    const char* node = udev_device_get_devnode(device);
    const char* action = udev_device_get_action(device);
    if (!node)
        return;
    const UdevMediaEvent event{QString::fromLocal8Bit(node), QString::fromLatin1(action ? action : ""),
        PropertyIs(device, "ID_CDROM", "1"), PropertyIs(device, "DISK_MEDIA_CHANGE", "1"),
        PropertyIs(device, "DISK_EJECT_REQUEST", "1"), PropertyIs(device, "ID_CDROM_MEDIA", "1")};
    const std::optional<DriveMediaEvents::Report> report = events_.Handle(event);
    if (report && OnMediaChanged)
        OnMediaChanged(report->letter, report->arrived);
}

std::optional<bool> MediaPresence::Update(const UdevMediaEvent& event)
{
    if (!event.cdrom)
        return std::nullopt;
    const bool gone = event.action == QLatin1String("remove") || event.ejectRequest;
    const bool added = event.action == QLatin1String("add");
    if (!gone && !added && !event.mediaChange)
        return std::nullopt;
    // Leaving outranks the media flag: an eject request with the disc still in counts as no disc.
    const bool present = !gone && event.media;
    const auto known = hasMedia_.find(event.devnode);
    // A node not seen before is unchanged only when it is added empty. For example, add with a
    // disc gives true, a repeated media change nothing, then remove gives false.
    const bool unchanged = known != hasMedia_.end() ? known->second == present : added && !present;
    hasMedia_[event.devnode] = present;
    if (unchanged)
        return std::nullopt;
    return present;
}

std::optional<DriveMediaEvents::Report> DriveMediaEvents::Handle(const UdevMediaEvent& event)
{
    if (!event.cdrom)
        return std::nullopt;
    const bool removed = event.action == QLatin1String("remove");
    // A removal only looks the letter up, since adding would put a departing drive into the table.
    const QChar letter = removed ? LetterOf(event.devnode) : drives_.AddDrive(event.devnode);
    // The presence is updated even when no letter was found, so the remembered state stays
    // current.
    const std::optional<bool> arrived = presence_.Update(event);
    if (letter.isNull() || !arrived)
        return std::nullopt;
    return Report{letter, *arrived};
}

// Attached images are skipped; a null QChar means that no drive has this node.
QChar DriveMediaEvents::LetterOf(const QString& node) const
{
    for (const Drive& drive : drives_.List())
        if (!drive.image && drive.source == node)
            return drive.letter;
    return QChar();
}

} // namespace platform
