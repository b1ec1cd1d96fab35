#pragma once
// Media changes of the optical drives from udev, read on the UI thread.

#include "platform/MediaMonitor.h"
#include "platform/linux/discs/LinuxDriveTable.h"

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
    QString action; // "add", "change", "remove", …
    bool cdrom = false; // ID_CDROM=1: an optical drive
    bool mediaChange = false; // DISK_MEDIA_CHANGE=1
    bool ejectRequest = false; // DISK_EJECT_REQUEST=1: the button was pressed on a locked tray
    bool media = false; // ID_CDROM_MEDIA=1: a disc is in
};

// Turns udev's events into changes of disc presence, each change once: a storm of
// change events for the same state, or events of other devices, report nothing.
// A drive plugged in with a disc reports the disc's arrival.
class MediaPresence {
public:
    // true: a disc arrived; false: it was removed (or the drive went away).
    std::optional<bool> Update(const UdevMediaEvent& event);

private:
    std::map<QString, bool> hasMedia_;
};

// The drive letters of udev's events: an optical drive that appears during the
// run is added to the table with the next free letter (letters never change),
// and a drive that goes away keeps its letter and reports a removal.
class DriveMediaEvents {
public:
    struct Report {
        QChar letter;
        bool arrived = false;
        bool operator==(const Report&) const = default;
    };

    explicit DriveMediaEvents(LinuxDriveTable& drives) : drives_(drives) {}
    std::optional<Report> Handle(const UdevMediaEvent& event);

private:
    QChar LetterOf(const QString& node) const;

    LinuxDriveTable& drives_;
    MediaPresence presence_;
};

class UdevMediaMonitor final : public MediaMonitor {
public:
    // nullptr when udev cannot be reached or udevd does not run.
    static std::unique_ptr<UdevMediaMonitor> Create(LinuxDriveTable& drives);
    ~UdevMediaMonitor() override;

private:
    UdevMediaMonitor(LinuxDriveTable& drives, udev* context, udev_monitor* monitor);
    void ReceiveDevices();
    void Handle(udev_device* device);

    udev* udev_;
    udev_monitor* monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    DriveMediaEvents events_;
};

} // namespace platform
