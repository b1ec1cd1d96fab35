#pragma once
// The platform of the running system on Linux: the optical drives plus attached
// disc images, libcdio CD audio devices, and volume information from the TOC.

#include "platform/Platform.h"
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/discs/LinuxDriveTable.h"
#include "platform/linux/desktop/XcbWindowCanvas.h"
#include "platform/linux/desktop/XcbWindowShell.h"

#include <future>
#include <vector>

namespace platform {

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform();
    // The system's platform, whose first CD audio device plays through the sound prepared early.
    explicit LinuxPlatform(std::future<os::PreparedSound> firstSound);
    // A platform on a known set of drives (tests, or a system without udev).
    explicit LinuxPlatform(QStringList driveNodes);

    DriveTable& Drives() override { return drives_; }
    std::unique_ptr<CdAudioDevice> CreateCdAudioDevice() override;
    // "CDFS" with the audio CD serial of the TOC: the TOC of the device that holds
    // the drive, else one read through a handle of its own.
    std::optional<VolumeInformation> GetVolumeInformation(QChar letter) override;
    // udev's media changes; where udevd does not run, a poll of the drives.
    std::unique_ptr<MediaMonitor> CreateMediaMonitor() override;
    // The GNOME autorun setting, turned on by a thread of its own; it does nothing
    // where the setting's schema is not installed.
    std::unique_ptr<AutoRunSwitch> CreateAutoRunSwitch() override;
    // The deck's "CD Audio" stream and the default sink on the audio server.
    std::unique_ptr<AuxDevices> CreateAuxDevices() override;
    // Capture from the PulseAudio server; it connects only when opened.
    std::unique_ptr<WaveIn> CreateWaveIn() override;
    // Read on a thread of its own per request; the platform waits for them when it goes.
    void ReadCdText(QChar letter, QObject* context, std::function<void(std::optional<CdText>)> done) override;

    // Made at the first call, once the application object exists.
    WindowShell& Shell() override;
    WindowCanvas& Canvas() override { return canvas_; }

private:
    LinuxDriveTable drives_;
    std::future<os::PreparedSound> firstSound_;
    // Lives on the UI thread: finished reads come back through its event queue.
    std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
    std::vector<std::future<void>> readers_;
    std::unique_ptr<XcbWindowShell> shell_;
    XcbWindowCanvas canvas_;
};

} // namespace platform
