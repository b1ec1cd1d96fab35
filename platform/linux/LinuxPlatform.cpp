/*
 * Supplies the Linux implementations behind the platform interface, all working from one drive
 * table where they need drives. Volume information is read during the call, while CD text always
 * arrives later, through a hand-over queued on receiver_. Sound prepared by BeginEarlyStart
 * travels inside EarlyStart to the platform, which passes it to the first CD audio device it
 * creates.
 */
#include "platform/linux/LinuxPlatform.h"

#include "platform/Paths.h"
#include "platform/linux/desktop/BackgroundAutoRunSwitch.h"
#include "platform/linux/desktop/GioAutoRunSwitch.h"
#include "platform/linux/audio/PulseAuxDevices.h"
#include "platform/linux/audio/PulseWaveIn.h"
#include "platform/linux/QueuedHandOver.h"
#include "platform/linux/media/UdevMediaMonitor.h"

#include "platform/AudioCdSerial.h"
#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/media/PollingMediaMonitor.h"

#include <QPointer>

#include <chrono>
#include <utility>

namespace platform {

LinuxPlatform::LinuxPlatform()
{
    os::QuietCdio();
}

LinuxPlatform::LinuxPlatform(std::future<os::PreparedSound> firstSound) : firstSound_(std::move(firstSound))
{
    os::QuietCdio();
}

LinuxPlatform::LinuxPlatform(QStringList driveNodes) : drives_(std::move(driveNodes))
{
    os::QuietCdio();
}

std::unique_ptr<CdAudioDevice> LinuxPlatform::CreateCdAudioDevice()
{
    // The exchange leaves an empty future behind, so later devices get no prepared sound.
    return std::make_unique<LinuxCdAudioDevice>(drives_, std::exchange(firstSound_, {}));
}

std::optional<VolumeInformation> LinuxPlatform::GetVolumeInformation(QChar letter)
{
    const std::optional<Drive> drive = drives_.Find(letter);
    // An ejected image counts as a drive without a disc.
    if (!drive || (drive->image && drives_.IsEjected(drive->letter)))
        return std::nullopt;
    // The device that holds the drive has read its TOC already, or reads it on its own thread.
    LinuxCdAudioDevice* holder = drives_.Holder(drive->letter);
    const std::optional<Toc> toc = holder ? holder->ReadToc() : os::ReadTocOnce(*drive);
    if (!toc)
        return std::nullopt;
    // A disc with data tracks only gets an empty first field but still a serial.
    return VolumeInformation{toc->HasAudioTrack() ? QStringLiteral("CDFS") : QString(), AudioCdSerial(*toc)};
}

std::unique_ptr<MediaMonitor> LinuxPlatform::CreateMediaMonitor()
{
    if (std::unique_ptr<MediaMonitor> udevMonitor = UdevMediaMonitor::Create(drives_))
        return udevMonitor;
    return os::PollingMediaMonitor::Create(drives_);
}

std::unique_ptr<AutoRunSwitch> LinuxPlatform::CreateAutoRunSwitch()
{
    // The folder is looked up now, on the calling thread; creating the GIO switch is left to the
    // lambda.
    return std::make_unique<BackgroundAutoRunSwitch>(
        [savedValueFile = ConfigDirectory() + QStringLiteral("/autorun-saved")]() -> std::unique_ptr<AutoRunSwitch> {
            return GioAutoRunSwitch::Create(savedValueFile);
        });
}

std::unique_ptr<AuxDevices> LinuxPlatform::CreateAuxDevices()
{
    return std::make_unique<os::PulseAuxDevices>();
}

std::unique_ptr<WaveIn> LinuxPlatform::CreateWaveIn()
{
    return std::make_unique<os::PulseWaveIn>();
}

void LinuxPlatform::ReadCdText(QChar letter, QObject* context, std::function<void(std::optional<CdText>)> done)
{
    // Drops finished reads without waiting. A future from std::async blocks in its destructor
    // until its thread ends, so only those that are ready may go.
    std::erase_if(readers_, [](const std::future<void>& reader) {
        return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // Without a drive, or with its image ejected, done still gets its call, with an empty result.
    std::optional<Drive> drive = drives_.Find(letter);
    if (drive && drive->image && drives_.IsEjected(drive->letter))
        drive.reset();
    // The context may be gone when the text arrives; done is then not called.
    QPointer<QObject> target(context);
    // An image held by a device was read with its TOC: no need to open it again.
    if (LinuxCdAudioDevice* holder = drive && drive->image ? drives_.Holder(drive->letter) : nullptr) {
        os::HandOverQueued(receiver_.get(), [target, done = std::move(done), text = holder->ImageText()] {
            if (target)
                done(text);
        });
        return;
    }
    // The future must be kept, or its destructor would make this call wait for the read. The
    // thread works on its own copy of the drive, not on the table. readers_ is declared after
    // receiver_ and so destroyed first, which keeps the receiver alive until the last read has
    // ended.
    readers_.push_back(std::async(std::launch::async,
        [receiver = receiver_.get(), drive = std::move(drive), target, done = std::move(done)]() mutable {
            std::optional<CdText> text = drive ? os::ReadCdTextOnce(*drive) : std::nullopt;
            os::HandOverQueued(receiver, [target, done = std::move(done), text = std::move(text)] {
                if (target)
                    done(text);
            });
        }));
}

// Holds the move-only future behind a shared pointer, so callers can pass it around.
struct EarlyStart {
    std::future<os::PreparedSound> sound;
};

std::shared_ptr<EarlyStart> BeginEarlyStart()
{
    return std::make_shared<EarlyStart>(EarlyStart{os::PrepareSound()});
}

std::unique_ptr<Platform> CreateSystemPlatform(std::shared_ptr<EarlyStart> early)
{
    if (!early)
        return std::make_unique<LinuxPlatform>();
    // Empties the shared future, so an EarlyStart serves one platform.
    return std::make_unique<LinuxPlatform>(std::move(early->sound));
}

} // namespace platform
