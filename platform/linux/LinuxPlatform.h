#pragma once
// The platform of the running system on Linux: udev's optical drives plus attached
// disc images, libcdio CD audio devices, and volume information from the TOC.

#include "platform/Platform.h"
#include "platform/linux/LinuxDriveTable.h"

namespace platform {

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform();
    // A platform on a known set of drives (tests, or a system without udev).
    explicit LinuxPlatform(QStringList driveNodes);

    DriveTable& Drives() override { return drives_; }
    std::unique_ptr<CdAudioDevice> CreateCdAudioDevice() override;
    // "CDFS" with the audio CD serial of the TOC; the TOC is read through a handle
    // of its own, so an open device on the drive is neither needed nor disturbed.
    std::optional<VolumeInformation> GetVolumeInformation(QChar letter) override;
    // udev's media changes; nullptr without udev.
    std::unique_ptr<MediaMonitor> CreateMediaMonitor() override;
    // The GNOME autorun setting; nullptr where its schema is not installed.
    std::unique_ptr<AutoRunSwitch> CreateAutoRunSwitch() override;

private:
    LinuxDriveTable drives_;
};

} // namespace platform
