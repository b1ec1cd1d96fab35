#pragma once
// Media changes of the optical drives from udev, read on the UI thread.

#include "platform/Drives.h"
#include "platform/MediaMonitor.h"

#include <QString>

#include <map>
#include <memory>

struct udev;
struct udev_monitor;
struct udev_device;
class QSocketNotifier;

namespace platform {

class UdevMediaMonitor final : public MediaMonitor {
public:
    // nullptr when udev cannot be reached.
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
    // Last reported presence per device node: a storm of change events reports each change once.
    std::map<QString, bool> hasMedia_;
};

} // namespace platform
