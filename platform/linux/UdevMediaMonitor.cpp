/*
 * Listens to udev's netlink events for whole disks and tells OnMediaChanged when a disc arrives in
 * or leaves an optical drive. The socket notifier wakes ReceiveDevices, which passes each device
 * to Handle; Handle filters it, compares it with the last state stored for its node and looks up
 * the drive letter.
 */
#include "platform/linux/UdevMediaMonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

namespace platform {

namespace {

bool PropertyIs(udev_device* device, const char* name, const char* value)
{
    const char* actual = udev_device_get_property_value(device, name);
    return actual && std::strcmp(actual, value) == 0;
}

} // namespace

std::unique_ptr<UdevMediaMonitor> UdevMediaMonitor::Create(const DriveTable& drives)
{
    udev* context = udev_new();
    if (!context)
        return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    // From here the monitor object owns both udev references, and its destructor gives them back.
    return std::unique_ptr<UdevMediaMonitor>(new UdevMediaMonitor(drives, context, monitor));
}

UdevMediaMonitor::UdevMediaMonitor(const DriveTable& drives, udev* context, udev_monitor* monitor)
    : drives_(drives), udev_(context), monitor_(monitor),
      notifier_(std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor), QSocketNotifier::Read))
{
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReceiveDevices(); });
}

UdevMediaMonitor::~UdevMediaMonitor()
{
    // The notifier goes first, as it watches the descriptor that belongs to the monitor released
    // next.
    notifier_.reset();
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
}

void UdevMediaMonitor::ReceiveDevices()
{
    // One activation can stand for several queued events, so this reads until none is left.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        Handle(device);
        udev_device_unref(device);
    }
}

void UdevMediaMonitor::Handle(udev_device* device)
{
    const char* node = udev_device_get_devnode(device);
    if (!node || !PropertyIs(device, "ID_CDROM", "1"))
        return;
    const bool ejectRequest = PropertyIs(device, "DISK_EJECT_REQUEST", "1");
    if (!ejectRequest && !PropertyIs(device, "DISK_MEDIA_CHANGE", "1"))
        return;
    // An eject request counts as no disc even while ID_CDROM_MEDIA is still 1.
    const bool present = !ejectRequest && PropertyIs(device, "ID_CDROM_MEDIA", "1");
    const QString devnode = QString::fromLocal8Bit(node);
    const auto known = hasMedia_.find(devnode);
    // After a reported arrival, a second event with the disc present stops here; an eject request
    // then passes once as false.
    if (known != hasMedia_.end() && known->second == present)
        return;
    hasMedia_[devnode] = present;
    for (const Drive& drive : drives_.List())
        if (!drive.image && drive.source == devnode && OnMediaChanged)
            OnMediaChanged(drive.letter, present);
}

} // namespace platform
