#include "platform/linux/LinuxPlatform.h"

#include "platform/Paths.h"
#include "platform/linux/GioAutoRunSwitch.h"
#include "platform/linux/UdevMediaMonitor.h"

#include "platform/AudioCdSerial.h"
#include "platform/linux/CdioSupport.h"
#include "platform/linux/LinuxCdAudioDevice.h"

namespace platform {

LinuxPlatform::LinuxPlatform()
{
    linux_cd::QuietCdio();
}

LinuxPlatform::LinuxPlatform(QStringList driveNodes) : drives_(std::move(driveNodes))
{
    linux_cd::QuietCdio();
}

std::unique_ptr<CdAudioDevice> LinuxPlatform::CreateCdAudioDevice()
{
    return std::make_unique<LinuxCdAudioDevice>(drives_);
}

std::optional<VolumeInformation> LinuxPlatform::GetVolumeInformation(QChar letter)
{
    const std::optional<Drive> drive = drives_.Find(letter);
    if (!drive || (drive->image && drives_.IsEjected(drive->letter)))
        return std::nullopt;
    const std::optional<Toc> toc = linux_cd::ReadTocOnce(*drive);
    if (!toc)
        return std::nullopt;
    return VolumeInformation{QStringLiteral("CDFS"), AudioCdSerial(*toc)};
}

std::unique_ptr<MediaMonitor> LinuxPlatform::CreateMediaMonitor()
{
    return UdevMediaMonitor::Create(drives_);
}

std::unique_ptr<AutoRunSwitch> LinuxPlatform::CreateAutoRunSwitch()
{
    return GioAutoRunSwitch::Create(ConfigDirectory() + QStringLiteral("/autorun-saved"));
}

std::unique_ptr<Platform> CreateSystemPlatform()
{
    return std::make_unique<LinuxPlatform>();
}

} // namespace platform
