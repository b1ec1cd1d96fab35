/*
 * Runs one CD audio device for the deck, turning packed track times into sector ranges with the
 * disc's table of contents. PlayTrack goes through PlayFrom to PlayRange, which starts the range,
 * passes its end notice to the window and queues the track that follows. OpenCDAudio must succeed
 * first: until then device commands do nothing and device queries answer 0, false or not ready.
 * Play, pause, stop and eject each call Supersede beforehand, so that an older play's notice
 * cannot pass for the current one's.
 */
#include "player/cd/cdaction.h"

#include <algorithm>
#include <cstdio>

using platform::kSectorsPerSecond;

// Track is the lowest byte, then minutes, seconds and frames: track 3 at 2:05 is 0x00050203. Each
// field is cut to 8 bits, so 256 would become 0.
quint32 MakeTMSF(quint32 track, quint32 minutes, quint32 seconds, quint32 frames)
{
    return (track & 0xFF) | (minutes & 0xFF) << 8 | (seconds & 0xFF) << 16 | (frames & 0xFF) << 24;
}

quint8 TmsfTrack(quint32 v)
{
    return static_cast<quint8>(v);
}
quint8 TmsfMinute(quint32 v)
{
    return static_cast<quint8>(v >> 8);
}
quint8 TmsfSecond(quint32 v)
{
    return static_cast<quint8>(v >> 16);
}
// Lengths carry no track, so every field sits one byte lower than in a position; reading one kind
// with the other's functions mixes up the fields.
quint8 MsfMinute(quint32 v)
{
    return static_cast<quint8>(v);
}
quint8 MsfSecond(quint32 v)
{
    return static_cast<quint8>(v >> 8);
}
quint8 MsfFrame(quint32 v)
{
    return static_cast<quint8>(v >> 16);
}

namespace {

constexpr int kSectorsPerMinute = 60 * kSectorsPerSecond;

quint32 SectorsToMsf(int sectors)
{
    const auto s = static_cast<quint32>(sectors);
    // Minutes go in the track's place to get the length layout. At 75 sectors a second, 13650
    // sectors give 3 minutes, 2 seconds, 0 frames.
    return MakeTMSF(s / kSectorsPerMinute, s / kSectorsPerSecond % 60, s % kSectorsPerSecond, 0);
}

int MsfToSectors(quint32 minutes, quint32 seconds, quint32 frames)
{
    return static_cast<int>(minutes * kSectorsPerMinute + seconds * kSectorsPerSecond + frames);
}

} // namespace

TCDAction::TCDAction(platform::Platform& platform, QObject* owner) : QObject(owner), platform_(platform) {}

TCDAction::~TCDAction()
{
    // With no device open the mode is not ready, so neither step runs.
    if (GetMode() == MCI_MODE_PLAY)
        Stop();
    if (FOpened)
        device_->Close();
}

platform::CdAudioDevice* TCDAction::OpenDevice() const
{
    return FOpened ? device_.get() : nullptr;
}

int TCDAction::OpenCDAudio()
{
    const auto drive = platform_.Drives().Find(FDrive);
    if (!drive) {
        // The box that follows says only that the device could not be opened.
        std::fprintf(stderr, "Quenda CD Player: cannot open drive %c: no such drive\n", FDrive.toUpper().toLatin1());
        return static_cast<int>(platform::CdError::NoSuchDrive);
    }
    // Opened in a local first: a failure returns its error code and leaves device_ and FOpened as
    // they were.
    auto device = platform_.CreateCdAudioDevice();
    const platform::CdError error = device->Open(*drive);
    if (error != platform::CdError::None)
        return static_cast<int>(error);
    device_ = std::move(device);
    FDeviceID = 1;
    FOpened = true;
    return 0;
}

void TCDAction::CloseCDAudio()
{
    if (!FOpened)
        return;
    if (GetMode() == MCI_MODE_PLAY)
        Stop();
    device_->Close();
    device_.reset();
    FDeviceID = 0;
    FOpened = false;
}

void TCDAction::PlayRange(TMciNotifyWindow* Window, int fromLsn, int toLsn)
{
    auto* device = OpenDevice();
    if (!device)
        return;
    // Has to precede the capture of requestSerial_ below, so that this play's own notice carries
    // the current serial.
    Supersede();
    device->Play(fromLsn, toLsn, [this, Window, serial = requestSerial_](int code) {
        // A late success would otherwise advance the deck a second time, and a late failure would
        // put it in the no-disc state. Other codes pass unchanged.
        const bool stale =
            serial != requestSerial_ && (code == platform::kNoticeSuccessful || code == platform::kNoticeFailure);
        Window->MMMciNotify(stale ? platform::kNoticeSuperseded : code);
    });
    PrepareNext(Window);
}

// Also called when the order or repeat mode changes during play, as the track to follow may then
// be another.
void TCDAction::PrepareNext(TMciNotifyWindow* Window)
{
    auto* device = OpenDevice();
    if (!device)
        return;
    const auto toc = device->ReadToc();
    const platform::TocTrack* track = toc ? toc->Track(Window->TrackAfterCurrent()) : nullptr;
    if (!track) {
        // The empty range is sent, not skipped, to replace one prepared earlier; TrackAfterCurrent
        // answers 0 when nothing is to follow.
        device->PrepareNext(0, 0);
        return;
    }
    device->PrepareNext(track->startLsn, track->startLsn + toc->TrackLengthSectors(track->number));
}

void TCDAction::PlayTrack(TMciNotifyWindow* Window, quint8 Track)
{
    PlayFrom(Window, TrackStart(Track));
}

void TCDAction::PlayFrom(TMciNotifyWindow* Window, quint32 Position)
{
    auto* device = OpenDevice();
    if (!device)
        return;
    const auto toc = device->ReadToc();
    const platform::TocTrack* track = toc ? toc->Track(TmsfTrack(Position)) : nullptr;
    if (!track) {
        // An empty range fails with a notice, as the device refuses a play outside the disc.
        PlayRange(Window, 0, 0);
        return;
    }
    // The end is the track's start plus its length, from the TOC already read.
    const int to = track->startLsn + toc->TrackLengthSectors(track->number);
    const int from = track->startLsn + MsfToSectors(TmsfMinute(Position), TmsfSecond(Position), Position >> 24);
    // A position sought to the track's very end still plays its last frame, so the
    // track ends with a success notice instead of a refused empty range that would
    // leave the deck playing nothing.
    PlayRange(Window, std::min(from, to - 1), to);
}

void TCDAction::Pause()
{
    if (auto* device = OpenDevice()) {
        // Done before the device call, so a notice raised by interrupting the play is already
        // stale.
        Supersede();
        device->Pause();
    }
}

void TCDAction::Stop()
{
    if (auto* device = OpenDevice()) {
        Supersede();
        device->Stop();
    }
}

void TCDAction::OpenDoor()
{
    if (auto* device = OpenDevice()) {
        Supersede();
        device->Eject();
    }
}

void TCDAction::CloseDoor()
{
    if (auto* device = OpenDevice())
        device->CloseTray();
}

quint32 TCDAction::GetNumberOfTracks()
{
    auto* device = OpenDevice();
    const auto toc = device ? device->ReadToc() : std::nullopt;
    return toc ? static_cast<quint32>(toc->TrackCount()) : 0;
}

quint32 TCDAction::GetPosition()
{
    auto* device = OpenDevice();
    const auto toc = device ? device->ReadToc() : std::nullopt;
    if (!toc)
        return 0;
    const int lsn = device->PositionLsn();
    const platform::TocTrack* track = toc->TrackAt(lsn);
    // The 0 returned here has track byte 0, which is no track number on a disc.
    if (!track)
        return 0;
    // Time counts from the track's start, not the disc's, the same base PlayFrom adds back.
    const auto offset = static_cast<quint32>(lsn - track->startLsn);
    return MakeTMSF(static_cast<quint32>(track->number), offset / kSectorsPerMinute, offset / kSectorsPerSecond % 60,
        offset % kSectorsPerSecond);
}

int TCDAction::GetMode()
{
    auto* device = OpenDevice();
    if (!device)
        return MCI_MODE_NOT_READY;
    switch (device->Mode()) {
    case platform::CdMode::NotReady:
        return MCI_MODE_NOT_READY;
    case platform::CdMode::Open:
        return MCI_MODE_OPEN;
    case platform::CdMode::Stopped:
        return MCI_MODE_STOP;
    case platform::CdMode::Playing:
        return MCI_MODE_PLAY;
    case platform::CdMode::Paused:
        return MCI_MODE_PAUSE;
    }
    // Reached only by a value outside the listed modes; with no default branch, a compiler can
    // warn when a mode is added.
    return MCI_MODE_NOT_READY;
}

bool TCDAction::IsReady()
{
    auto* device = OpenDevice();
    return device && device->IsReady();
}

// The result has the length layout, to be read with MsfMinute and MsfSecond.
quint32 TCDAction::GetTrackLength(quint8 Track)
{
    auto* device = OpenDevice();
    const auto toc = device ? device->ReadToc() : std::nullopt;
    return toc ? SectorsToMsf(toc->TrackLengthSectors(Track)) : 0;
}

// Needs no device and doesn't check that the track exists; PlayFrom does that when it looks the
// track up.
quint32 TCDAction::TrackStart(quint8 Track)
{
    return MakeTMSF(Track, 0, 0, 0);
}
