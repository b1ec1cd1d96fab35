/*
 * Plays ranges of disc sectors on an opened drive or image by running a reader and an output over
 * one shared feed. Play checks the range against the TOC, then gives feed and output a new
 * generation number, and the end of the range comes back as a queued RangePlayed. That number goes
 * up with each accepted Play and each Halt that stops something, so events of an older range no
 * longer match. A request gets at most one notice, because request_ is emptied whenever its code
 * is sent.
 */
#include "platform/linux/LinuxCdAudioDevice.h"

#include <QFileInfo>

#include "platform/linux/CdioSupport.h"
#include "platform/linux/LinuxDriveTable.h"
#include "platform/linux/PulseOutput.h"
#include "platform/linux/SilentOutput.h"

#include <cdio/cdio.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// Three seconds ahead of the output: enough to ride out paranoia's re-reads.
constexpr std::size_t kRingSectors = 3 * kSectorsPerSecond;

// Only the exact value counts; with any other StartOutput tries the audio server first.
bool SilentOutputForced()
{
    return qgetenv("QUENDA_AUDIO") == "null";
}

} // namespace

// The range is half-open and the track at its first sector decides. With audio from 0, data from
// 30000 and the lead-out at 40000, the range 10000 to 40000 plays up to 30000, one starting at
// 31000 is answered at once as successful, and one ending at 40001 fails.
RangeVerdict CheckRange(const Toc& toc, int fromLsn, int toLsn)
{
    const TocTrack* track = toc.TrackAt(fromLsn);
    if (!track || toLsn <= fromLsn || toLsn > toc.leadOutLsn)
        return {kNoticeFailure, toLsn};
    if (!track->audio)
        return {toc.HasAudioTrack() ? kNoticeSuccessful : kNoticeFailure, toLsn};
    // The first match is the nearest data track as long as the TOC lists its tracks by start.
    for (const TocTrack& t : toc.tracks)
        if (t.startLsn > fromLsn && !t.audio)
            return {0, std::min(toLsn, t.startLsn)};
    return {0, toLsn};
}

LinuxCdAudioDevice::LinuxCdAudioDevice(LinuxDriveTable& drives)
    : drives_(drives), context_(std::make_unique<QObject>())
{
    linux_cd::QuietCdio();
}

// Close queues the aborted notice of a pending request on context_, which dies with the members
// right after, so that notice is not delivered. An owner that wants it calls Close earlier.
LinuxCdAudioDevice::~LinuxCdAudioDevice()
{
    Close();
}

CdError LinuxCdAudioDevice::Open(const Drive& drive)
{
    // Releases the old lock first, so the same drive can be opened again; a failure further down
    // leaves the device closed.
    Close();
    if (drive.source.isEmpty())
        return CdError::NoSuchDrive;
    // An image drive whose file is missing holds no disc: there is nothing to lock
    // yet, and the deck waits for a disc as it does at an empty drive.
    const bool present = !drive.image || QFileInfo::exists(drive.source);
    if (present) {
        if (const CdError locked = lock_.Acquire(drive.source); locked != CdError::None)
            return locked;
    }
    linux_cd::CdioHandle handle;
    if (drive.image) {
        // A file that is no disc image, or a sheet whose audio file is missing, opens
        // as a drive that is not ready; the reader tries the image again at each play.
        if (present)
            handle = linux_cd::OpenImage(drive.source);
    } else {
        handle = linux_cd::OpenDriveExclusive(drive.source);
        // opened_ is not set yet, so Close would return early and never give this lock back.
        if (!handle) {
            lock_.Release();
            return CdError::NotOpened;
        }
    }
    opened_ = true;
    drive_ = drive;
    activity_ = Activity::Idle;
    stoppedLsn_ = 0;
    // The feed comes first because the reader and the output both work on it by reference.
    feed_ = std::make_unique<linux_cd::PlaybackFeed>(kRingSectors);
    reader_ = std::make_unique<linux_cd::DiscReader>(*feed_, drive_, std::move(handle));
    StartOutput();
    return CdError::None;
}

void LinuxCdAudioDevice::Close()
{
    if (!IsOpen())
        return;
    // Queued, not called, so the handler runs only after everything below has been torn down.
    EndRequest(kNoticeAborted);
    activity_ = Activity::Idle;
    // The feed goes after its two users, and the lock after the reader that was given the drive's
    // handle.
    output_.reset();
    reader_.reset();
    feed_.reset();
    lock_.Release();
    opened_ = false;
    drive_ = Drive{};
}

// The callbacks only queue, so the work runs on the thread of context_. The end of a range is told
// apart by its generation; a failure belongs to no range and carries the output's serial instead.
linux_cd::OutputEvents LinuxCdAudioDevice::EventsOfOutput(std::uint64_t serial)
{
    QObject* context = context_.get();
    return {
        [this, context](std::uint64_t generation) {
            QMetaObject::invokeMethod(context, [this, generation] { RangePlayed(generation); }, Qt::QueuedConnection);
        },
        [this, context, serial](const QString& reason) {
            QMetaObject::invokeMethod(
                context, [this, serial, reason] { FallBackToSilence(serial, reason); }, Qt::QueuedConnection);
        },
    };
}

// A server that does not answer is no error for Open: the device then plays on the silent output.
void LinuxCdAudioDevice::StartOutput()
{
    ++outputSerial_;
    if (!SilentOutputForced()) {
        auto pulse = std::make_unique<linux_cd::PulseOutput>(*feed_, EventsOfOutput(outputSerial_));
        QString reason;
        if (pulse->Start(&reason)) {
            output_ = std::move(pulse);
            return;
        }
        WarnSilent(reason);
    }
    output_ = std::make_unique<linux_cd::SilentOutput>(*feed_, EventsOfOutput(outputSerial_));
}

void LinuxCdAudioDevice::FallBackToSilence(std::uint64_t serial, const QString& reason)
{
    // The event may have waited in the queue while the output was replaced or the device closed.
    if (serial != outputSerial_ || !output_)
        return;
    WarnSilent(reason);
    // If 88200 frames of the current range were heard, two seconds of CD sound, the new output
    // starts counting at 88200 and HeardLsn does not jump back.
    const linux_cd::HeardFrames heard = feed_->Heard();
    output_.reset();
    output_ = std::make_unique<linux_cd::SilentOutput>(*feed_, EventsOfOutput(++outputSerial_));
    // The silent output takes over the range where the server left it.
    output_->Restart(generation_, heard.generation == generation_ ? heard.frames : 0);
    if (activity_ != Activity::Playing)
        output_->SetPaused(true);
}

void LinuxCdAudioDevice::WarnSilent(const QString& reason)
{
    if (silenceWarned_)
        return;
    // Never reset, so a device warns once however often it is reopened.
    silenceWarned_ = true;
    std::fprintf(stderr, "Quenda CD Player: no audio server (%s); playing silently\n", qPrintable(reason));
}

bool LinuxCdAudioDevice::ImageEjected() const
{
    return drive_.image && drives_.IsEjected(drive_.letter);
}

bool LinuxCdAudioDevice::IsReady()
{
    return ReadToc().has_value();
}

std::optional<Toc> LinuxCdAudioDevice::ReadToc()
{
    if (!IsOpen() || ImageEjected())
        return std::nullopt;
    return linux_cd::ReadTocOnce(drive_);
}

CdMode LinuxCdAudioDevice::Mode()
{
    if (!IsOpen())
        return CdMode::NotReady;
    if (ImageEjected())
        return CdMode::Open;
    // The drive's own state outranks activity_: a tray opened during play reports Open, although
    // activity_ still says Playing. An unknown status falls through to activity_.
    if (!drive_.image) {
        switch (linux_cd::QueryDriveStatus(lock_.Descriptor())) {
        case linux_cd::DriveStatus::TrayOpen: return CdMode::Open;
        case linux_cd::DriveStatus::NoDisc:
        case linux_cd::DriveStatus::NotReady: return CdMode::NotReady;
        case linux_cd::DriveStatus::DiscOk:
        case linux_cd::DriveStatus::Unknown: break;
        }
    }
    if (activity_ == Activity::Playing)
        return CdMode::Playing;
    if (activity_ == Activity::Paused)
        return CdMode::Paused;
    // Only an idle device needs the TOC read to answer.
    return IsReady() ? CdMode::Stopped : CdMode::NotReady;
}

// The previous request learns first that it was superseded. On a closed device ReadToc is empty,
// so the call ends in a posted failure and never touches feed_ or output_.
void LinuxCdAudioDevice::Play(int fromLsn, int toLsn, NoticeHandler notice)
{
    EndRequest(kNoticeSuperseded);
    const std::optional<Toc> toc = ReadToc();
    const RangeVerdict verdict = toc ? CheckRange(*toc, fromLsn, toLsn) : RangeVerdict{kNoticeFailure, toLsn};
    if (verdict.immediateCode != 0) {
        Halt();
        Post(std::move(notice), verdict.immediateCode);
        return;
    }
    ++generation_;
    request_ = std::move(notice);
    fromLsn_ = fromLsn;
    toLsn_ = verdict.toLsn;
    activity_ = Activity::Playing;
    // The feed must know the new generation before the output asks for it, since Pop gives nothing
    // for a generation that is not current.
    feed_->Begin({generation_, fromLsn_, toLsn_, toc->leadOutLsn});
    output_->Restart(generation_, 0);
}

// Call only while playing, when feed_ exists. From sector 1000, 5880 heard frames at 588 a sector
// give 1010; if the range ends at 1010, the result is held at 1009, its last sector.
int LinuxCdAudioDevice::HeardLsn() const
{
    const linux_cd::HeardFrames heard = feed_->Heard();
    if (heard.generation != generation_)
        return fromLsn_;
    const auto sectors = static_cast<int>(heard.frames / linux_cd::kFramesPerSector);
    return std::min(fromLsn_ + sectors, toLsn_ - 1);
}

int LinuxCdAudioDevice::PositionLsn()
{
    return activity_ == Activity::Playing ? HeardLsn() : stoppedLsn_;
}

// The request ends here for good: playback goes on only through a new Play, which the caller can
// start from PositionLsn.
void LinuxCdAudioDevice::Pause()
{
    EndRequest(kNoticeAborted);
    if (activity_ != Activity::Playing)
        return;
    stoppedLsn_ = HeardLsn();
    activity_ = Activity::Paused;
    output_->SetPaused(true);
}

void LinuxCdAudioDevice::Stop()
{
    EndRequest(kNoticeAborted);
    Halt();
}

// Sends no notice; callers settle the request before. A paused device keeps the position that
// Pause stored.
void LinuxCdAudioDevice::Halt()
{
    if (activity_ == Activity::Idle)
        return;
    if (activity_ == Activity::Playing)
        stoppedLsn_ = HeardLsn();
    activity_ = Activity::Idle;
    // Makes the reader's next Push for the old range return false, so it stops waiting for room.
    ++generation_;
    feed_->Clear(generation_);
    output_->Restart(generation_, 0);
    output_->SetPaused(true);
}

void LinuxCdAudioDevice::Eject()
{
    // Does nothing on a closed device, so it may come before the check.
    Stop();
    if (!IsOpen())
        return;
    if (drive_.image) {
        drives_.SetEjected(drive_.letter, true);
        return;
    }
    // The kernel refuses to eject a drive that is open more than once: with the
    // reader's handle released, the lock's descriptor is the only open one.
    feed_->RequestRelease();
    // RequestRelease returned only after the reader acknowledged or the feed shut down. If
    // ejecting through the lock's descriptor fails, libcdio tries with a handle of its own.
    if (linux_cd::EjectTray(lock_.Descriptor()))
        return;
    CdIo_t* cdio = linux_cd::OpenDriveShared(drive_.source).release();
    if (!cdio)
        return;
    // A refused eject leaves the drive as it was; the handle then stays ours to free.
    cdio_eject_media(&cdio);
    // On success libcdio has destroyed the handle and set the pointer to null.
    if (cdio)
        cdio_destroy(cdio);
}

void LinuxCdAudioDevice::CloseTray()
{
    if (!IsOpen())
        return;
    if (drive_.image) {
        // An image that was missing at the open may be there now: hold it as any other.
        if (!lock_.Held() && QFileInfo::exists(drive_.source)
            && lock_.Acquire(drive_.source) != CdError::None)
            return;
        // Reached when the image is locked or still missing; if the lock was refused, the drive
        // stays ejected.
        if (ImageEjected())
            drives_.SetEjected(drive_.letter, false);
        return;
    }
    // A refused close leaves the tray as it was, which Mode then reports.
    driver_id_t driver = DRIVER_LINUX;
    cdio_close_tray(drive_.source.toLocal8Bit().constData(), &driver);
}

void LinuxCdAudioDevice::RangePlayed(std::uint64_t generation)
{
    if (generation != generation_ || activity_ != Activity::Playing)
        return;
    // State is settled and request_ emptied before the handler runs, so it may call Play at once
    // without its own request being reported as superseded.
    activity_ = Activity::Idle;
    const bool failed = feed_->RangeFailed(generation);
    // A range from 1000 to 1010 ends at 1009 when played, or back at 1000 when it failed.
    stoppedLsn_ = failed ? fromLsn_ : toLsn_ - 1;
    if (NoticeHandler notice = std::exchange(request_, nullptr))
        notice(failed ? kNoticeFailure : kNoticeSuccessful);
}

void LinuxCdAudioDevice::EndRequest(int code)
{
    if (request_)
        Post(std::exchange(request_, nullptr), code);
}

// Queued so that a handler never runs inside the operation that caused it, while its state is half
// changed.
void LinuxCdAudioDevice::Post(NoticeHandler notice, int code)
{
    if (!notice)
        return;
    QMetaObject::invokeMethod(
        context_.get(), [notice = std::move(notice), code] { notice(code); }, Qt::QueuedConnection);
}

} // namespace platform
