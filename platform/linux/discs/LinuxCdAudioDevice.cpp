#include "platform/linux/discs/LinuxCdAudioDevice.h"

#include <QFileInfo>

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/ImageDisc.h"
#include "platform/linux/discs/LinuxDriveTable.h"
#include "platform/linux/audio/PulseOutput.h"
#include "platform/linux/QueuedHandOver.h"
#include "platform/linux/audio/SilentOutput.h"

#include <cdio/cdio.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// Three seconds ahead of the output: enough to ride out paranoia's re-reads.
constexpr std::size_t kRingSectors = 3 * kSectorsPerSecond;

// Tries of a lost audio server while a range plays silently: soon after the loss
// (a restarting server is back within a second or two), then less often.
constexpr std::chrono::milliseconds kFirstRetry{2000};
constexpr std::chrono::milliseconds kLastRetry{5000};
// A local server answers in milliseconds; a connection pending longer is stuck.
constexpr std::chrono::milliseconds kConnectPatience{2000};

bool SilentOutputForced()
{
    return qgetenv("QUENDA_AUDIO") == "null";
}

// Opens the tray: through the lock's descriptor, which must be the drive's only
// open one (the kernel refuses an eject while the drive is open more than once),
// else through libcdio's own ways. False when the drive refused.
bool EjectDrive(int fd, const QString& source)
{
    if (os::EjectTray(fd))
        return true;
    CdIo_t* cdio = os::OpenDriveShared(source).release();
    if (!cdio)
        return false;
    // A refused eject leaves the drive as it was; the handle then stays ours to free.
    if (cdio_eject_media(&cdio) == DRIVER_OP_SUCCESS)
        return true;
    if (cdio)
        cdio_destroy(cdio);
    return false;
}

} // namespace

RangeVerdict CheckRange(const Toc& toc, int fromLsn, int toLsn)
{
    const TocTrack* track = toc.TrackAt(fromLsn);
    if (!track || toLsn <= fromLsn || toLsn > toc.leadOutLsn)
        return {kNoticeFailure, toLsn};
    if (!track->audio)
        return {toc.HasAudioTrack() ? kNoticeSuccessful : kNoticeFailure, toLsn};
    for (const TocTrack& t : toc.tracks)
        if (t.startLsn > fromLsn && !t.audio)
            return {0, std::min(toLsn, t.startLsn)};
    return {0, toLsn};
}

namespace os {

std::future<PreparedSound> PrepareSound()
{
    auto promise = std::make_shared<std::promise<PreparedSound>>();
    std::future<PreparedSound> sound = promise->get_future();
    DriveControl::Shared().Post([promise] {
        PreparedSound prepared{std::make_unique<PlaybackFeed>(kRingSectors), nullptr};
        if (!SilentOutputForced()) {
            auto output = std::make_unique<PulseOutput>(*prepared.feed, OutputEvents{});
            QString reason;
            if (output->Start(&reason))
                prepared.output = std::move(output);
        }
        promise->set_value(std::move(prepared));
    });
    return sound;
}

} // namespace os

LinuxCdAudioDevice::LinuxCdAudioDevice(LinuxDriveTable& drives, std::future<os::PreparedSound> sound)
    : drives_(drives), sound_(std::move(sound)), context_(std::make_unique<QObject>()),
      link_(std::make_shared<os::ResultLink>(context_.get()))
{
    os::QuietCdio();
    retryTimer_ = new QTimer(context_.get());
    retryTimer_->setSingleShot(true);
    QObject::connect(retryTimer_, &QTimer::timeout, context_.get(), [this] { RetryTimerTimeout(); });
}

LinuxCdAudioDevice::~LinuxCdAudioDevice()
{
    Close();
    link_->Cut();
}

CdError LinuxCdAudioDevice::Open(const Drive& drive)
{
    Close();
    if (drive.source.isEmpty())
        return CdError::NoSuchDrive;
    if (drive.image)
        return OpenImageDrive(drive);
    if (const CdError locked = lock_.Acquire(drive.source); locked != CdError::None)
        return RefuseDrive(drive, locked);
    // A drive this process left a moment ago is still held by the reader it left,
    // which ends on the control thread before this device's work there: the new
    // reader opens the drive itself once that has ended.
    os::CdioHandle handle;
    if (!lock_.TakenOver()) {
        CdError error = CdError::NotOpened;
        handle = os::OpenDriveExclusive(drive.source, &error);
        if (!handle) {
            lock_.Release();
            return RefuseDrive(drive, error);
        }
    }
    Begin(drive, std::move(handle));
    return CdError::None;
}

CdError LinuxCdAudioDevice::OpenImageDrive(const Drive& drive)
{
    // An image drive whose file is missing holds no disc: there is nothing to lock
    // yet, and the deck waits for a disc as it does at an empty drive.
    if (QFileInfo::exists(drive.source)) {
        if (const CdError locked = lock_.Acquire(drive.source); locked != CdError::None) {
            os::ReportOpenFailure(drive.source, QString::fromLatin1(CdErrorText(locked)));
            return locked;
        }
    }
    Begin(drive, nullptr);
    watch_ = std::make_unique<os::ImageWatch>([this] { CheckImage(); });
    // A file that is no disc image opens as a drive that is not ready, and is read
    // again whenever its files change.
    const QString failure = RereadImage();
    if (!toc_)
        os::ReportOpenFailure(drive.source, failure);
    return CdError::None;
}

void LinuxCdAudioDevice::Begin(const Drive& drive, os::CdioHandle handle)
{
    opened_ = true;
    drive_ = drive;
    activity_ = Activity::Idle;
    stoppedLsn_ = 0;
    ForgetDrive();
    imageFiles_.clear();
    drives_.SetHolder(drive_.letter, this);
    // A preparation begun before the toolkit started is done by now, or nearly.
    os::PreparedSound sound = sound_.valid() ? sound_.get() : os::PreparedSound{};
    feed_ = sound.feed ? std::move(sound.feed) : std::make_unique<os::PlaybackFeed>(kRingSectors);
    reader_ = std::make_unique<os::DiscReader>(*feed_, drive_, std::move(handle));
    StartOutput(std::move(sound.output));
    if (!drive_.image)
        RefreshDrive();
}

CdError LinuxCdAudioDevice::RefuseDrive(const Drive& drive, CdError error)
{
    os::ReportOpenFailure(drive.source, os::DriveOpenFailure(error, drive.source));
    return error;
}

void LinuxCdAudioDevice::Close()
{
    if (!IsOpen())
        return;
    EndRequest(kNoticeAborted);
    activity_ = Activity::Idle;
    prepared_.reset();
    sounding_.reset();
    StopTryingServer();
    candidate_.reset();
    output_.reset();
    serverLost_ = false;
    Retire();
    watch_.reset();
    drives_.SetHolder(drive_.letter, nullptr);
    opened_ = false;
    drive_ = Drive{};
    ForgetDrive();
}

void LinuxCdAudioDevice::Retire()
{
    // An image's lock goes at once, so the image can be opened again straight away;
    // a drive's descriptor serves the device's work still waiting on the control thread.
    const int lockFd = drive_.image ? -1 : lock_.Take();
    lock_.Release();
    const std::uint64_t kept = lockFd >= 0 ? os::RetiringLocks::Shared().Keep(drive_.source, lockFd) : 0;
    // A reader in the middle of a paranoia read ends when the read does, seconds
    // later maybe.
    struct Retired {
        std::unique_ptr<os::DiscReader> reader;
        std::unique_ptr<os::PlaybackFeed> feed;
        std::uint64_t kept;
    };
    auto retired = std::make_shared<Retired>(Retired{std::move(reader_), std::move(feed_), kept});
    os::DriveControl::Shared().Post([retired] {
        retired->reader.reset();
        retired->feed.reset();
        if (retired->kept != 0)
            os::RetiringLocks::Shared().Release(retired->kept);
    });
}

os::OutputEvents LinuxCdAudioDevice::EventsOfOutput(std::uint64_t serial)
{
    QObject* context = context_.get();
    return {
        [this, context](
            std::uint64_t generation) { os::HandOverQueued(context, [this, generation] { RangePlayed(generation); }); },
        [this, context, serial](const QString& reason) {
            os::HandOverQueued(context, [this, serial, reason] { OutputFailed(serial, reason); });
        },
        [this, context, serial] { os::HandOverQueued(context, [this, serial] { OutputReady(serial); }); },
        [this, context](
            std::uint64_t generation) { os::HandOverQueued(context, [this, generation] { Joined(generation); }); },
    };
}

void LinuxCdAudioDevice::StartOutput(std::unique_ptr<os::PulseOutput> prepared)
{
    outputSerial_ = ++lastSerial_;
    serverLost_ = false;
    if (prepared) {
        prepared->Attach(EventsOfOutput(outputSerial_));
        output_ = std::move(prepared);
        return;
    }
    if (!SilentOutputForced()) {
        auto pulse = std::make_unique<os::PulseOutput>(*feed_, EventsOfOutput(outputSerial_));
        QString reason;
        if (pulse->Start(&reason)) {
            output_ = std::move(pulse);
            return;
        }
        WarnSilent(reason);
        serverLost_ = true;
    }
    output_ = std::make_unique<os::SilentOutput>(*feed_, EventsOfOutput(outputSerial_));
}

void LinuxCdAudioDevice::OutputFailed(std::uint64_t serial, const QString& reason)
{
    if (serial == candidateSerial_ && candidate_) {
        candidate_.reset();
        return;
    }
    if (serial == outputSerial_ && output_ && !serverLost_)
        FallBackToSilence(reason);
}

void LinuxCdAudioDevice::FallBackToSilence(const QString& reason)
{
    WarnSilent(reason);
    output_.reset();
    const os::HeardFrames heard = feed_->Heard();
    outputSerial_ = ++lastSerial_;
    output_ = std::make_unique<os::SilentOutput>(*feed_, EventsOfOutput(outputSerial_));
    serverLost_ = true;
    // The silent output takes over the range where the server left it.
    output_->Restart(generation_, heard.generation == generation_ ? heard.frames : 0);
    if (activity_ != Activity::Playing) {
        output_->SetPaused(true);
        return;
    }
    retryDelay_ = kFirstRetry;
    retryTimer_->start(retryDelay_);
}

void LinuxCdAudioDevice::WarnSilent(const QString& reason)
{
    if (silenceWarned_)
        return;
    silenceWarned_ = true;
    std::fprintf(stderr, "Quenda CD Player: no audio server (%s); playing silently\n", qPrintable(reason));
}

void LinuxCdAudioDevice::TryServerAgain()
{
    if (candidate_ && std::chrono::steady_clock::now() - candidateStarted_ < kConnectPatience)
        return;
    candidate_.reset();
    candidateSerial_ = ++lastSerial_;
    auto pulse = std::make_unique<os::PulseOutput>(*feed_, EventsOfOutput(candidateSerial_));
    QString reason;
    // Still no server: the silent output goes on, and the loss has been reported already.
    if (!pulse->Start(&reason))
        return;
    candidate_ = std::move(pulse);
    candidateStarted_ = std::chrono::steady_clock::now();
}

void LinuxCdAudioDevice::KeepTryingServer()
{
    if (!serverLost_)
        return;
    TryServerAgain();
    retryDelay_ = kFirstRetry;
    retryTimer_->start(retryDelay_);
}

void LinuxCdAudioDevice::StopTryingServer()
{
    retryTimer_->stop();
}

void LinuxCdAudioDevice::RetryTimerTimeout()
{
    TryServerAgain();
    retryDelay_ = std::min(2 * retryDelay_, kLastRetry);
    retryTimer_->start(retryDelay_);
}

void LinuxCdAudioDevice::OutputReady(std::uint64_t serial)
{
    if (serial == candidateSerial_ && candidate_)
        HandOverToServer();
}

void LinuxCdAudioDevice::HandOverToServer()
{
    // The silent output stops first, so no frame is consumed between reading the
    // heard position and the new stream taking over from it.
    output_.reset();
    const os::HeardFrames heard = feed_->Heard();
    output_ = std::move(candidate_);
    outputSerial_ = candidateSerial_;
    serverLost_ = false;
    silenceWarned_ = false;
    StopTryingServer();
    output_->Restart(generation_, heard.generation == generation_ ? heard.frames : 0);
    if (activity_ != Activity::Playing)
        output_->SetPaused(true);
    std::fprintf(stderr, "Quenda CD Player: the audio server is back; playing with sound\n");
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
    return drive_.image ? ImageToc() : DriveToc();
}

std::optional<Toc> LinuxCdAudioDevice::DriveToc()
{
    RefreshDrive();
    return DriveHasDisc() ? toc_ : std::nullopt;
}

bool LinuxCdAudioDevice::DriveHasDisc() const
{
    // Drives that cannot tell their status (Unknown) are asked for the TOC anyway.
    return statusKnown_ && tocKnown_ && (status_ == os::DriveStatus::DiscOk || status_ == os::DriveStatus::Unknown);
}

void LinuxCdAudioDevice::ForgetDrive()
{
    tocKnown_ = false;
    toc_.reset();
    statusKnown_ = false;
    looking_ = false;
    ++driveSerial_;
}

void LinuxCdAudioDevice::RefreshDrive()
{
    if (looking_)
        return;
    looking_ = true;
    os::DriveControl::Shared().Post([this, link = link_, fd = lock_.Descriptor(), source = drive_.source,
                                        tocWanted = !tocKnown_, serial = driveSerial_] {
        const DriveLook look = LookAtDrive(fd, source, tocWanted);
        link->Deliver([this, serial, look] { DriveLooked(serial, look); });
    });
}

LinuxCdAudioDevice::DriveLook LinuxCdAudioDevice::LookAtDrive(int fd, const QString& source, bool tocWanted)
{
    DriveLook look;
    look.status = os::QueryDriveStatus(fd);
    if (look.status != os::DriveStatus::DiscOk && look.status != os::DriveStatus::Unknown)
        return look;
    // Each TOC read is a command to the drive that competes with the audio reads:
    // it is read once per disc, and again only when the drive reports a change.
    if (os::MediaChanged(fd) || tocWanted) {
        look.tocRead = true;
        look.toc = os::TocOf(os::OpenDriveShared(source).get());
    }
    return look;
}

void LinuxCdAudioDevice::DriveLooked(std::uint64_t serial, const DriveLook& look)
{
    if (serial != driveSerial_ || !IsOpen())
        return;
    looking_ = false;
    const std::optional<Toc> answered = DriveHasDisc() ? toc_ : std::nullopt;
    status_ = look.status;
    statusKnown_ = true;
    if (look.status != os::DriveStatus::DiscOk && look.status != os::DriveStatus::Unknown) {
        if (look.status != os::DriveStatus::NotReady)
            DriveDiscGone();
        tocKnown_ = false;
        toc_.reset();
        return;
    }
    if (look.tocRead) {
        toc_ = look.toc;
        tocKnown_ = true;
    }
    // Whoever was told of no disc, or of another one, asks again.
    if (DriveHasDisc() && toc_ && toc_ != answered)
        emit drives_.DiscChanged(drive_.letter, true);
}

void LinuxCdAudioDevice::DriveDiscGone()
{
    // The reader hears a disc that has gone as sectors it cannot read, which it
    // plays as silence: the range would end as played.
    if (activity_ == Activity::Idle)
        return;
    EndRequest(kNoticeFailure);
    Halt();
}

std::optional<Toc> LinuxCdAudioDevice::ImageToc()
{
    // The files are looked at only when the kernel reports a change in their folders.
    if (tocKnown_ && (!watch_->MayHaveChanged() || os::StampFiles(imageFiles_) == stamps_))
        return toc_;
    const std::optional<Toc> before = toc_;
    RereadImage();
    if (toc_ != before)
        ImageDiscChanged(before.has_value());
    return toc_;
}

QString LinuxCdAudioDevice::RereadImage()
{
    os::ImageOpening image = os::OpenImageDisc(drive_.source);
    // Files of an image that no longer reads stay watched: it reads again once they are back.
    if (image.disc)
        imageFiles_ = image.disc->Files();
    else if (imageFiles_.empty())
        imageFiles_ = {drive_.source};
    watch_->Watch(imageFiles_);
    stamps_ = os::StampFiles(imageFiles_);
    toc_ = image.disc ? std::optional<Toc>(image.disc->TableOfContents()) : std::nullopt;
    imageText_ = image.disc ? std::optional<CdText>(image.disc->Text()) : std::nullopt;
    if (imageText_ && imageText_->Empty())
        imageText_.reset();
    tocKnown_ = true;
    // The reader plays from this opening, not from one of its own.
    if (image.disc)
        reader_->Offer(std::move(image.disc));
    return image.failure;
}

std::optional<CdText> LinuxCdAudioDevice::ImageText()
{
    // The TOC's read looks at the files first: the text is of the image as it is now.
    if (!drive_.image || !ReadToc())
        return std::nullopt;
    return imageText_;
}

void LinuxCdAudioDevice::CheckImage()
{
    if (IsOpen() && !ImageEjected())
        ImageToc();
}

void LinuxCdAudioDevice::ImageDiscChanged(bool hadDisc)
{
    // The disc under a play has gone or is another one: the range cannot go on,
    // and the reader must not keep reading the old files.
    if (activity_ != Activity::Idle) {
        EndRequest(kNoticeFailure);
        Halt();
    }
    // The reader drops the old files before it reads another range.
    feed_->RequestRelease();
    // A file put in the image's place is held as the image was.
    if (toc_ && lock_.Acquire(drive_.source) != CdError::None)
        toc_.reset();
    if (hadDisc)
        AnnounceImage(false);
    if (toc_)
        AnnounceImage(true);
}

void LinuxCdAudioDevice::AnnounceImage(bool arrived)
{
    // Queued: the deck's handlers play and query the device, which may be in the
    // middle of a query now.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, letter = drive_.letter, arrived] {
            if (IsOpen() && drive_.letter == letter && !ImageEjected())
                emit drives_.DiscChanged(letter, arrived);
        },
        Qt::QueuedConnection);
}

CdMode LinuxCdAudioDevice::Mode()
{
    if (!IsOpen())
        return CdMode::NotReady;
    if (ImageEjected())
        return CdMode::Open;
    if (!drive_.image) {
        RefreshDrive();
        if (!statusKnown_)
            return CdMode::NotReady;
        switch (status_) {
        case os::DriveStatus::TrayOpen:
            return CdMode::Open;
        case os::DriveStatus::NoDisc:
        case os::DriveStatus::NotReady:
            return CdMode::NotReady;
        case os::DriveStatus::DiscOk:
        case os::DriveStatus::Unknown:
            break;
        }
    }
    if (activity_ == Activity::Playing)
        return CdMode::Playing;
    if (activity_ == Activity::Paused)
        return CdMode::Paused;
    return IsReady() ? CdMode::Stopped : CdMode::NotReady;
}

void LinuxCdAudioDevice::Play(int fromLsn, int toLsn, NoticeHandler notice)
{
    EndRequest(kNoticeSuperseded);
    const bool goesOn = activity_ == Activity::Playing && sounding_ && sounding_->fromLsn == fromLsn
        && sounding_->toLsn == toLsn && ReadToc();
    ForgetNext();
    if (goesOn) {
        request_ = std::move(notice);
        return;
    }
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
    rangeFirstFrame_ = 0;
    activity_ = Activity::Playing;
    feed_->Begin({generation_, fromLsn_, toLsn_, toc->leadOutLsn});
    output_->Restart(generation_, 0);
    KeepTryingServer();
}

int LinuxCdAudioDevice::HeardLsn() const
{
    const os::HeardFrames heard = feed_->Heard();
    if (heard.generation != generation_ || heard.frames < rangeFirstFrame_)
        return fromLsn_;
    const auto sectors = static_cast<int>((heard.frames - rangeFirstFrame_) / os::kFramesPerSector);
    return std::min(fromLsn_ + sectors, toLsn_ - 1);
}

void LinuxCdAudioDevice::PrepareNext(int fromLsn, int toLsn)
{
    if (activity_ != Activity::Playing || sounding_)
        return;
    const std::optional<Toc> toc = ReadToc();
    const RangeVerdict verdict = toc ? CheckRange(*toc, fromLsn, toLsn) : RangeVerdict{kNoticeFailure, toLsn};
    // Only audio can be queued: a range on a data track is left to its own Play.
    const std::optional<NextRange> next = toLsn > fromLsn && verdict.immediateCode == 0
        ? std::optional<NextRange>(NextRange{fromLsn, toLsn, verdict.toLsn})
        : std::nullopt;
    if (next == prepared_ || !DropPrepared())
        return;
    if (next && feed_->Append(generation_, next->fromLsn, next->playedToLsn))
        prepared_ = next;
}

bool LinuxCdAudioDevice::DropPrepared()
{
    if (!prepared_)
        return true;
    // Heard already: the join stands, and its notice is on the way.
    if (feed_->DropAppended(generation_) == os::DropResult::Heard)
        return false;
    prepared_.reset();
    output_->Refresh();
    return true;
}

void LinuxCdAudioDevice::ForgetNext()
{
    if (prepared_ && activity_ != Activity::Idle)
        DropPrepared();
    prepared_.reset();
    sounding_.reset();
}

void LinuxCdAudioDevice::Joined(std::uint64_t generation)
{
    if (generation != generation_ || activity_ != Activity::Playing || !prepared_)
        return;
    rangeFirstFrame_ = feed_->AppendedFirstFrame();
    feed_->KeepAppended(generation_);
    fromLsn_ = prepared_->fromLsn;
    toLsn_ = prepared_->playedToLsn;
    sounding_ = std::exchange(prepared_, std::nullopt);
    // The deck's handler may play the next range at once: the device is ready for it.
    if (NoticeHandler notice = std::exchange(request_, nullptr))
        notice(kNoticeSuccessful);
}

int LinuxCdAudioDevice::PositionLsn()
{
    return activity_ == Activity::Playing ? HeardLsn() : stoppedLsn_;
}

void LinuxCdAudioDevice::Pause()
{
    EndRequest(kNoticeAborted);
    if (activity_ != Activity::Playing)
        return;
    ForgetNext();
    stoppedLsn_ = HeardLsn();
    activity_ = Activity::Paused;
    output_->SetPaused(true);
    StopTryingServer();
}

void LinuxCdAudioDevice::Stop()
{
    EndRequest(kNoticeAborted);
    Halt();
}

void LinuxCdAudioDevice::Halt()
{
    prepared_.reset();
    sounding_.reset();
    if (activity_ == Activity::Idle)
        return;
    if (activity_ == Activity::Playing)
        stoppedLsn_ = HeardLsn();
    activity_ = Activity::Idle;
    ++generation_;
    feed_->Clear(generation_);
    output_->Restart(generation_, 0);
    output_->SetPaused(true);
    StopTryingServer();
}

void LinuxCdAudioDevice::Eject()
{
    Stop();
    if (!IsOpen())
        return;
    if (drive_.image) {
        drives_.SetEjected(drive_.letter, true);
        return;
    }
    // The reader may be in a read of seconds: the eject waits for it to let go of
    // the disc on the control thread. The lock's descriptor stays open until the
    // device's work there is done (Retire).
    feed_->RequestRelease();
    // Until then the drive answers as one whose tray is open: a Play meanwhile would
    // have the reader take the disc again, which the eject would then find in use.
    // Looks at the drive taken before the eject are dropped.
    const DriveAnswer before{statusKnown_, status_, tocKnown_, toc_};
    ForgetDrive();
    statusKnown_ = true;
    status_ = os::DriveStatus::TrayOpen;
    os::DriveControl::Shared().Post([this, feed = feed_.get(), fd = lock_.Descriptor(), source = drive_.source,
                                        link = link_, serial = driveSerial_, before] {
        feed->AwaitRelease();
        if (!EjectDrive(fd, source))
            link->Deliver([this, serial, before] { EjectRefused(serial, before); });
    });
}

void LinuxCdAudioDevice::EjectRefused(std::uint64_t serial, const DriveAnswer& before)
{
    // The drive holds its disc as before (its door locked by another program, say):
    // it answers as it did, so that the disc is not announced as one that arrived.
    if (serial != driveSerial_ || !IsOpen())
        return;
    statusKnown_ = before.statusKnown;
    status_ = before.status;
    tocKnown_ = before.tocKnown;
    toc_ = before.toc;
}

void LinuxCdAudioDevice::CloseTray()
{
    if (!IsOpen())
        return;
    if (drive_.image) {
        // An image that was missing at the open may be there now: hold it as any other.
        if (!lock_.Held() && QFileInfo::exists(drive_.source) && lock_.Acquire(drive_.source) != CdError::None)
            return;
        if (ImageEjected()) {
            // A tray that opened may have had another disc put in.
            RereadImage();
            drives_.SetEjected(drive_.letter, false);
        }
        return;
    }
    // A tray takes seconds to close. A refused close leaves it as it was, which
    // Mode then reports.
    os::DriveControl::Shared().Post([node = drive_.source.toLocal8Bit()] {
        driver_id_t driver = DRIVER_LINUX;
        cdio_close_tray(node.constData(), &driver);
    });
}

void LinuxCdAudioDevice::RangePlayed(std::uint64_t generation)
{
    if (generation != generation_ || activity_ != Activity::Playing)
        return;
    activity_ = Activity::Idle;
    prepared_.reset();
    sounding_.reset();
    StopTryingServer();
    const bool failed = feed_->RangeFailed(generation);
    stoppedLsn_ = failed ? fromLsn_ : toLsn_ - 1;
    if (NoticeHandler notice = std::exchange(request_, nullptr))
        notice(failed ? kNoticeFailure : kNoticeSuccessful);
}

void LinuxCdAudioDevice::EndRequest(int code)
{
    if (request_)
        Post(std::exchange(request_, nullptr), code);
}

void LinuxCdAudioDevice::Post(NoticeHandler notice, int code)
{
    if (!notice)
        return;
    QMetaObject::invokeMethod(
        context_.get(), [notice = std::move(notice), code] { notice(code); }, Qt::QueuedConnection);
}

} // namespace platform
