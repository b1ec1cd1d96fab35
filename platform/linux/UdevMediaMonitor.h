#pragma once
// Media changes of the optical drives from udev, read on the UI thread.

#include "platform/Drives.h"
#include "platform/MediaMonitor.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

struct udev;
struct udev_monitor;
struct udev_device;
class QSocketNotifier;

namespace platform {

// What one udev event says about a block device.
struct UdevMediaEvent {
    QString devnode;
    QString action;            // "add", "change", "remove", …
    bool cdrom = false;        // ID_CDROM=1: an optical drive
    bool mediaChange = false;  // DISK_MEDIA_CHANGE=1
    bool ejectRequest = false; // DISK_EJECT_REQUEST=1: the button was pressed on a locked tray
    bool media = false;        // ID_CDROM_MEDIA=1: a disc is in
};

// Turns udev's events into changes of disc presence, each change once: a storm of
// change events for the same state, or events of other devices, report nothing.
class MediaPresence {
public:
    // true: a disc arrived; false: it was removed (or the drive went away).
    std::optional<bool> Update(const UdevMediaEvent& event);

private:
    std::map<QString, bool> hasMedia_;
};

class UdevMediaMonitor final : public MediaMonitor {
public:
    // nullptr when udev cannot be reached or udevd does not run.
    static std::unique_ptr<UdevMediaMonitor> Create(const DriveTable& drives);
    ~UdevMediaMonitor() override;

private:
    UdevMediaMonitor(const DriveTable& drives, udev* context, udev_monitor* monitor);
    void ReceiveDevices();
    void Handle(udev_device* device);

    const DriveTable& drives_;
    udev* udev_;
    udev_monitor* monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    MediaPresence presence_;
};

} // namespace platform
