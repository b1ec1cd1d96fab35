#pragma once
// The host services the player stands on, bundled so that the deck can run on
// the real system or on the fake one of the tests.

#include "platform/AuxDevices.h"
#include "platform/CdAudioDevice.h"
#include "platform/CdText.h"
#include "platform/Drives.h"
#include "platform/MediaMonitor.h"
#include "platform/VolumeInformation.h"
#include "platform/WaveIn.h"
#include "platform/WindowCanvas.h"
#include "platform/WindowShell.h"

#include <QObject>

#include <functional>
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
    // does not exist, is empty, or its disc cannot be read. Does not need an
    // open CD audio device on the same drive; where one is open, the answer is
    // the TOC it has read (nullopt while it reads it), never a read of the drive
    // on the calling thread.
    virtual std::optional<VolumeInformation> GetVolumeInformation(QChar letter) = 0;
    // The media monitor of the optical drives; nullptr where the system offers none.
    virtual std::unique_ptr<MediaMonitor> CreateMediaMonitor() { return nullptr; }
    // The desktop's autorun switch; nullptr where the desktop has none.
    virtual std::unique_ptr<AutoRunSwitch> CreateAutoRunSwitch() { return nullptr; }
    // The auxiliary volume devices; none where the system offers no mixer.
    virtual std::unique_ptr<AuxDevices> CreateAuxDevices() { return std::make_unique<NoAuxDevices>(); }
    // A new, closed wave input; nullptr where the system records nothing.
    virtual std::unique_ptr<WaveIn> CreateWaveIn() { return nullptr; }
    // The CD-Text of the disc in a drive. Reading a drive can take seconds, so it
    // is read off the UI thread; done runs later on the UI thread with the text
    // (nullopt: no disc, no CD-Text, or unreadable), and not at all once context
    // has been destroyed. Never calls done from inside this call.
    virtual void ReadCdText(QChar letter, QObject* context, std::function<void(std::optional<CdText>)> done)
    {
        (void)letter;
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
    }
    // The desktop shell around the deck's window; the same object for the platform's life.
    virtual WindowShell& Shell() = 0;
    // Drawing straight onto the deck's window; the same object for the platform's life.
    virtual WindowCanvas& Canvas() = 0;
};

// What the start-up begins before the toolkit starts: on the backend's own
// threads, the audio server is contacted and the stream of the first CD audio
// device made ready, so that the first play sounds at once. Begun before the
// application object exists; returns at once.
struct EarlyStart;
std::shared_ptr<EarlyStart> BeginEarlyStart();

// The platform of the running system; its first CD audio device takes over what
// the early start made ready.
std::unique_ptr<Platform> CreateSystemPlatform(std::shared_ptr<EarlyStart> early = nullptr);

} // namespace platform
