#pragma once
// The host services the player stands on, bundled so that the deck can run on
// the real system or on the fake one of the tests.

#include "platform/CdAudioDevice.h"
#include "platform/Drives.h"
#include "platform/MediaMonitor.h"
#include "platform/VolumeInformation.h"

#include <memory>
#include <optional>

namespace platform {

class Platform {
public:
    virtual ~Platform() = default;

    virtual DriveTable& Drives() = 0;
    // A new, closed CD audio device.
    virtual std::unique_ptr<CdAudioDevice> CreateCdAudioDevice() = 0;
    // The volume information of the medium in a drive; nullopt when the drive
    // does not exist, is empty, or its disc cannot be read. Does not need, and
    // does not disturb, an open CD audio device on the same drive.
    virtual std::optional<VolumeInformation> GetVolumeInformation(QChar letter) = 0;
    // The media monitor of the optical drives; nullptr where the system offers none.
    virtual std::unique_ptr<MediaMonitor> CreateMediaMonitor() { return nullptr; }
    // The desktop's autorun switch; nullptr where the desktop has none.
    virtual std::unique_ptr<AutoRunSwitch> CreateAutoRunSwitch() { return nullptr; }
};

// The platform of the running system.
std::unique_ptr<Platform> CreateSystemPlatform();

} // namespace platform
